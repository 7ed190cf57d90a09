// The account forms' parts: formatters, the error list rules, the bubble and its arrow, the
// floating labels.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalSpy>

#include "ui/UiShots.h"
#include "ui/forms/FloatingLabelFields.h"
#include "ui/forms/Formatters.h"
#include "ui/forms/SmallViews.h"
#include "ui/forms/ValidationError.h"
#include "ui/forms/ValidationViews.h"
#include "ui/support/TextMeasure.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Builds a string of `times` copies of `piece`. For example, repeat("a", 16) gives sixteen
// characters, one past the username limit tested below.
QString repeat(const char* piece, int times) { return QString(piece).repeated(times); }

}  // namespace

// Each formatter judges the whole text the field would hold after an edit, not only the typed
// characters. The table checks both sides of every limit: 15/16 for usernames, 150/151 for the
// length limit and URLs, and 50/51 for passwords.
TEST(Formatters, AcceptOrRefuseTheWholeProposedText) {
    UsernameFormatter username;
    MaxLengthFormatter unlimited;
    MaxLengthFormatter limited150;
    limited150.setMaximumLength(150);
    MaxLengthFormatter limited1;
    limited1.setMaximumLength(1);
    PasswordSubmitter password;
    UrlFormatter url;
    // One row per proposed text. `why` is streamed into the failure message, so a failing row
    // names the rule it broke.
    struct Case {
        const Formatter* formatter;
        QString proposed;
        bool accepted;
        const char* why;
    };
    // The limit-1 row refuses a single character because length is counted in UTF-16 units. That
    // character takes two units.
    const Case cases[] = {
        {&username, "", true, "the empty text"},
        {&username, "Bob-42", true, "letters, digits, hyphen"},
        {&username, repeat("a", 15), true, "15 characters"},
        {&username, repeat("a", 16), false, "a 16th character"},
        {&username, "bob_smith", false, "an underscore"},
        {&username, "bob smith", false, "a space"},
        {&username, QString::fromUtf8("zoë"), false, "a letter outside A-Z"},
        {&unlimited, repeat("x", 40000), true, "no limit set"},
        {&limited150, repeat("x", 150), true, "exactly 150"},
        {&limited150, repeat("x", 151), false, "one past 150"},
        {&limited1, QString::fromUtf8("\xF0\x9F\x98\x80"), false, "two UTF-16 units"},
        {&limited1, "", true, "the empty text"},
        {&password, repeat("p", 50), true, "the 50th character"},
        {&password, repeat("p", 51), false, "the 51st character"},
        {&url, "https://a.b/c-d_e~f.g", true, "letters, digits and -_/:.~"},
        {&url, repeat("u", 151), false, "past 150"},
        {&url, "a?b", false, "a question mark"},
        {&url, "a#b", false, "a hash"},
        {&url, "a%20", false, "a percent sign"},
        {&url, "a b", false, "a space"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.formatter->isPartialStringValid(c.proposed), c.accepted) << c.why;
    // A MaxLengthFormatter whose limit was never set reports the largest 32-bit int as its
    // maximum. That is why the 40000-character text above passes.
    EXPECT_EQ(unlimited.maximumLength(), 2147483647);
}

// attachFormatter routes the QLineEdit's edits through the formatter, and an insert that would
// overflow is refused whole rather than trimmed. Worked: 100 characters plus 51 would be 151, past
// 150, so the text stays at 100. Adding 50 instead lands exactly on 150 and is kept.
TEST(Formatters, AFieldRefusesAPasteWholeAndNeverCutsIt) {
    QLineEdit field;
    MaxLengthFormatter formatter;
    formatter.setMaximumLength(150);
    attachFormatter(&field, &formatter);
    field.setText(repeat("a", 100));
    field.end(false);
    field.insert(repeat("b", 51));
    EXPECT_EQ(field.text(), repeat("a", 100)) << "one past the limit: nothing pasted";
    field.insert(repeat("b", 50));
    EXPECT_EQ(field.text().size(), 150);

    // QLineEdit's default maxLength is 32767. A 40000-character insert surviving shows that an
    // attached formatter with no limit lifts that cut-off.
    QLineEdit open;
    MaxLengthFormatter none;
    attachFormatter(&open, &none);
    open.insert(repeat("c", 40000));
    EXPECT_EQ(open.text().size(), 40000) << "the field's own cut-off does not apply";
}

// removeFromErrorList drops only the entry of the named field that comes last in list order. Here
// that is "second", while "first" stays; the time values play no part in the choice.
TEST(ErrorList, RemovesTheLastEntryOfAFieldOnly) {
    ErrorList list;
    appendError(list, "email", "first", 10);
    appendError(list, "all", "a", 20);
    appendError(list, "email", "second", 30);
    removeFromErrorList(list, "email");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list[0].message, "first") << "the last entry in list order goes";
    removeFromErrorList(list, "username");
    EXPECT_EQ(list.size(), 2u) << "no entry of that field: nothing changes";
}

// animateTheFormValidation sorts the list in place by time, newest first, and shows the newest
// message in the bubble with its arrow. With times 100, 300 and 200, the "all" entry at 300 wins
// and moves to the front.
TEST(ErrorList, ShowsTheNewestHidesWhenEmptyAndKeepsTheBubbleForAnEntryWithoutMessage) {
    QWidget form;
    form.resize(400, 300);
    ValidationWarning warning(&form);
    warning.setGeometry(50, 50, 300, 40);
    ValidationArrow arrow(&form);
    warning.hide();
    arrow.hide();

    ErrorList list;
    appendError(list, "email", "Wrong password", 100);
    appendError(list, "all", "Please complete both fields to continue", 300);
    appendError(list, "connection", "We could not connect to the Vantrel servers", 200);
    animateTheFormValidation(list, warning, arrow);
    EXPECT_TRUE(warning.isVisibleTo(&form) && arrow.isVisibleTo(&form));
    EXPECT_EQ(warning.text(), "Please complete both fields to continue");
    EXPECT_EQ(list.front().field, "all") << "sorted newest first in place";

    // With "all" gone, the connection entry at 200 is the newest, so its message replaces the
    // bubble text.
    removeFromErrorList(list, "all");
    animateTheFormValidation(list, warning, arrow);
    EXPECT_EQ(warning.text(), "We could not connect to the Vantrel servers");

    // A message-less entry at 400 becomes the newest. It leaves both the bubble's text and its
    // visibility as they were.
    appendError(list, "email", std::nullopt, 400);
    animateTheFormValidation(list, warning, arrow);
    EXPECT_EQ(warning.text(), "We could not connect to the Vantrel servers") << "no message: bubble unchanged";
    EXPECT_TRUE(warning.isVisibleTo(&form));

    animateTheFormValidationOut(warning, arrow);
    EXPECT_FALSE(warning.isVisibleTo(&form) || arrow.isVisibleTo(&form));
    EXPECT_EQ(list.size(), 3u) << "hiding keeps the list";

    // The bubble is shown first so the next call proves that an empty list actively hides it.
    list.clear();
    warning.show();
    animateTheFormValidation(list, warning, arrow);
    EXPECT_FALSE(warning.isVisibleTo(&form)) << "an empty list hides the bubble";

    // Equal times: the later-added entry counts as newer, also when sorted again.
    appendError(list, "a", "earlier", 500);
    appendError(list, "b", "later", 500);
    animateTheFormValidation(list, warning, arrow);
    EXPECT_EQ(warning.text(), "later");
    animateTheFormValidation(list, warning, arrow);
    EXPECT_EQ(warning.text(), "later");
}

// The bubble's height is its text height, wrapped at its own width, plus 20 and rounded up. The
// top moves so the bottom edge stays put. The starting geometry (y 200, height 40) has bottom()
// 239, because Qt counts bottom as top + height - 1.
TEST(ValidationBubble, IsItsWrappedTextHeightPlusTwentyAndGrowsUpwards) {
    QWidget form;
    form.resize(400, 400);
    ValidationWarning warning(&form);
    warning.setGeometry(100, 200, 200, 40);
    const QString threeLines = "A message that wraps over three lines in a bubble of two hundred pixels";
    warning.setText(threeLines);
    // One line's height in the bubble's font is the yardstick for checking that the fixture text
    // wraps to three lines. The half-line tolerance absorbs differences between font renderers.
    const qreal oneLine = TextMeasure::height("x", warning.textFont(), 200);
    const qreal text = warning.textHeight(200);
    ASSERT_NEAR(text, 3 * oneLine, oneLine / 2) << "the fixture text takes three lines";
    EXPECT_EQ(warning.height(), static_cast<int>(std::ceil(text + 20)));
    EXPECT_EQ(warning.width(), 200);
    EXPECT_EQ(warning.geometry().bottom(), 239) << "the bottom edge, next to the arrow, stays";

    // The saved shot is kept for inspection. The sample at x = 4 on the middle row lies inside the
    // fill, while pixel (0, 0) is cut away by the rounded corner.
    const QImage shot = grabImage(&warning);
    saveShot(shot, "forms-bubble");
    EXPECT_EQ(rgb(shot, 4, warning.height() / 2), "254,109,109");
    EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0) << "rounded corner";

    // Two hundred copies of "long " wrap to many lines at 200 pixels, which pushes the height well
    // past 100.
    warning.setText(QString("long ").repeated(200));
    EXPECT_GT(warning.height(), 100) << "a long message grows the bubble";
}

// titleRectForBounds centres a rect of the given text height vertically in the bounds. With bounds
// 60 tall and text 20, top is (60 - 20) / 2 = 20 and height is 20. Text taller than the bounds (80
// > 60) returns the bounds as they are.
TEST(ValidationBubble, TextIsCentredVerticallyWithSideInsets) {
    const QRectF bounds(0, 0, 200, 60);
    EXPECT_EQ(ValidationWarningTextFieldCell::titleRectForBounds(bounds, 20), QRectF(0, 20, 200, 20));
    EXPECT_EQ(ValidationWarningTextFieldCell::titleRectForBounds(bounds, 80), bounds) << "taller text: unchanged";
}

// The arrow is a 10×6 triangle with its wide edge on top and its tip at the bottom centre. The
// colour check allows a tolerance of 40 for antialiased edges.
TEST(ValidationArrowShape, PointsDown) {
    ValidationArrow arrow;
    const QImage shot = grabImage(&arrow);
    saveShot(shot, "forms-arrow");
    ASSERT_EQ(shot.size(), QSize(10, 6));
    EXPECT_TRUE(near(shot.pixelColor(5, 0), QColor(254, 109, 109), 40)) << "the wide side on top";
    EXPECT_EQ(shot.pixelColor(0, 5).alpha(), 0) << "bottom corners are clear";
    EXPECT_EQ(shot.pixelColor(9, 5).alpha(), 0);
    EXPECT_GT(shot.pixelColor(5, 4).alpha(), 0) << "the point at the bottom centre";
}

// awakeFromNib creates the info label as a child of the field's parent, covering the parent's
// upper half: 300×56 gives (0, 0, 300, 28). The label lets mouse events through and is placed
// first among the parent's children. A second call adds no second QLabel.
TEST(FloatingLabel, ShowsThePlaceholderWhileFocusedAndReportsHowEditingEnded) {
    QWidget box;
    box.resize(300, 56);
    QWidget sibling(&box);
    ClearingTextField field(&box);
    field.setPlaceholderText("Username or Email");
    field.awakeFromNib();
    field.awakeFromNib();
    ASSERT_TRUE(field.infoLabel());
    EXPECT_EQ(box.findChildren<QLabel*>().size(), 1) << "made once";
    EXPECT_EQ(field.infoLabel()->geometry(), QRect(0, 0, 300, 28)) << "the upper half of the parent";
    EXPECT_TRUE(field.infoLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(box.children().indexOf(field.infoLabel()), 0) << "below its siblings";

    // Focus-in shows the label with the placeholder text. Each focus-out hides it and emits
    // endedEditing with a TextMovement taken from the focus reason: Tab gives Tab, Backtab gives
    // Backtab, and any other reason (here the mouse) gives Other.
    QSignalSpy ended(&field, &ClearingTextField::endedEditing);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&field, &in);
    EXPECT_FALSE(field.infoLabel()->isHidden());
    EXPECT_EQ(field.infoLabel()->text(), "Username or Email");

    const std::pair<Qt::FocusReason, TextMovement> ends[] = {{Qt::TabFocusReason, TextMovement::Tab},
                                                             {Qt::BacktabFocusReason, TextMovement::Backtab},
                                                             {Qt::MouseFocusReason, TextMovement::Other}};
    for (auto [reason, movement] : ends) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(&field, &out);
        EXPECT_TRUE(field.infoLabel()->isHidden());
        ASSERT_FALSE(ended.isEmpty());
        EXPECT_EQ(ended.takeLast().at(0).value<TextMovement>(), movement);
    }
    // takeLast in the loop emptied the spy, so exactly one signal from returnPressed is expected,
    // carrying Return.
    Q_EMIT field.returnPressed();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended.takeLast().at(0).value<TextMovement>(), TextMovement::Return);

    InfoSecureTextField secure(&box);
    EXPECT_EQ(secure.echoMode(), QLineEdit::Password);
}

// The grey and circle views paint fixed fills. Pixel (1, 20) lies on the circle's left edge, so
// the outline reaches the view's border. MouseBox swaps both fill and cursor on enter and restores
// both on leave.
TEST(SmallViews, DrawTheirColours) {
    GreyBackground grey;
    grey.resize(20, 20);
    EXPECT_EQ(rgb(grabImage(&grey), 10, 10), "247,247,247");

    WhiteCircleView circle;
    circle.resize(40, 40);
    const QImage c = grabImage(&circle);
    EXPECT_EQ(rgb(c, 20, 20), "255,255,255");
    EXPECT_EQ(c.pixelColor(0, 0).alpha(), 0) << "outside the circle";
    EXPECT_GT(c.pixelColor(1, 20).alpha(), 0) << "the outer half of the outline";

    MouseBox box;
    box.resize(20, 20);
    EXPECT_EQ(rgb(grabImage(&box), 10, 10), "252,252,252");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&box, &enter);
    EXPECT_EQ(rgb(grabImage(&box), 10, 10), "243,243,243");
    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    EXPECT_EQ(rgb(grabImage(&box), 10, 10), "252,252,252");
    EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
}
