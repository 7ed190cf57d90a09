// How replies are framed, without a socket: the head's fields and their order, byte ranges,
// HEAD, "Connection", and the fields that never reach the wire.
#include <gtest/gtest.h>

#include "platform/http/ReplyFraming.h"

using namespace vantrel::http;

namespace {

// A fixed date string, so each expected head can spell out its Date field exactly.
constexpr const char* kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

// Builds headers by adding each pair in list order; the expected heads show own fields in that
// same order.
Headers fields(std::initializer_list<std::pair<const char*, const char*>> list) {
    Headers headers;
    for (const auto& [name, value] : list) headers.add(name, value);
    return headers;
}

}  // namespace

// Each case gives the facts of one reply and the frame that frameReply must make of them. The
// expected heads show the rules: own fields replace defaults where they stand, framing fields from
// own headers are dropped, and a 206 carries no defaults.
TEST(ReplyFraming, HeadFieldsRangesAndConnection) {
    struct Case {
        const char* name;
        const char* method;
        int version;
        bool keepAlive;
        const char* range;  // nullptr: no "Range" header
        int status;
        uint64_t length;
        bool acceptsRanges;
        // The reply's own fields; the loop points facts.ownHeaders at them.
        Headers own;
        // Expected:
        int frameStatus;
        const char* head;
        // The slice of the body to send. For example, "bytes=2-5" on a length of 10 gives first 2
        // and count 4, and "bytes=-3" gives first 7 and count 3. HEAD keeps Content-Length but
        // gives count 0.
        uint64_t first, count;
        // Whether the connection ends after this reply; it follows keepAlive, whatever the HTTP
        // version.
        bool close;
    } cases[] = {
        {"whole reply: length, defaults, date, ranges, own fields", "GET", 11, true, nullptr, 200, 10, true,
         fields({{"X-Own", "1"}}), 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\nX-Own: 1\r\n\r\n",
         0, 10, false},
        {"own fields replace defaults in place; framing fields are the server's", "GET", 11, true, nullptr, 200, 3,
         false,
         fields({{"content-length", "999"}, {"Content-Type", "text/plain"}, {"Transfer-Encoding", "chunked"},
                 {"Connection", "upgrade"}, {"Date", "then"}}),
         200,
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Type: text/plain\r\nDate: then\r\nAccept-Ranges: bytes\r\n\r\n",
         0, 3, false},
        {"byte range: 206 with Content-Range and no defaults", "GET", 11, true, "bytes=2-5", 200, 10, true, {}, 206,
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 4\r\nContent-Range: bytes 2-5/10\r\n"
         "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nAccept-Ranges: bytes\r\n\r\n",
         2, 4, false},
        {"suffix range", "GET", 11, true, "bytes=-3", 200, 10, true, {}, 206,
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\nContent-Range: bytes 7-9/10\r\n"
         "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nAccept-Ranges: bytes\r\n\r\n",
         7, 3, false},
        {"a reply that takes no ranges goes out whole", "GET", 11, true, "bytes=2-5", 200, 10, false, {}, 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\n\r\n",
         0, 10, false},
        {"only a 200 is cut", "GET", 11, true, "bytes=0-1", 404, 5, true, {}, 404,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\n\r\n",
         0, 5, false},
        {"several ranges: whole", "GET", 11, true, "bytes=0-1,4-5", 200, 10, true, {}, 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\n\r\n",
         0, 10, false},
        {"unsatisfiable range: 416 and no head", "GET", 11, true, "bytes=10-", 200, 10, true, {}, 416, "", 0, 0, false},
        {"HEAD: the same head, no body", "HEAD", 11, true, nullptr, 200, 10, true, {}, 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\n\r\n",
         0, 0, false},
        {"HEAD of a range", "HEAD", 11, true, "bytes=0-0", 200, 10, true, {}, 206,
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 1\r\nContent-Range: bytes 0-0/10\r\n"
         "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nAccept-Ranges: bytes\r\n\r\n",
         0, 0, false},
        {"last reply of a connection", "GET", 11, false, nullptr, 200, 0, false, {}, 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n",
         0, 0, true},
        {"HTTP/1.0 kept alive says so", "GET", 10, true, nullptr, 200, 2, false, {}, 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\nConnection: keep-alive\r\n\r\n",
         0, 2, false},
        {"HTTP/1.0 not kept alive", "GET", 10, false, nullptr, 200, 2, false, {}, 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n",
         0, 2, true},
        {"fields holding control characters are dropped", "GET", 11, true, nullptr, 302, 0, false,
         fields({{"X-Split", "a\r\nInjected: 1"}, {"Bad Name", "x"}, {"X-Tab", "a\tb"}, {"Location", "/next"}}), 302,
         "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nContent-Type: text/css\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Accept-Ranges: bytes\r\nX-Tab: a\tb\r\nLocation: /next\r\n\r\n",
         0, 0, false},
    };
    // Each case starts from a fresh ReplyFacts, so no field carries over from the case before.
    for (const auto& c : cases) {
        ReplyFacts facts;
        facts.method = c.method;
        facts.version = c.version;
        facts.keepAlive = c.keepAlive;
        // Left unset when the case has no range, which stands for a request without a "Range"
        // field.
        if (c.range) facts.range = c.range;
        facts.status = c.status;
        facts.length = c.length;
        facts.acceptsRanges = c.acceptsRanges;
        // A pointer into the case; c outlives the frameReply call, so the pointer stays valid
        // while it is used.
        facts.ownHeaders = &c.own;
        facts.date = kDate;
        int defaultsAsked = 0;
        // The defaults callback adds Content-Type and counts its calls. The check after the loop
        // body expects one call, except for 206 and 416 frames, where it expects none.
        auto frame = frameReply(facts, [&](Headers& headers) {
            ++defaultsAsked;
            headers.set("Content-Type", "text/css");
        });
        // Checks every part of the frame, naming the case on failure, so one wrong case does not
        // hide the others.
        EXPECT_EQ(frame.status, c.frameStatus) << c.name;
        EXPECT_EQ(frame.head, c.head) << c.name;
        EXPECT_EQ(frame.first, c.first) << c.name;
        EXPECT_EQ(frame.count, c.count) << c.name;
        EXPECT_EQ(frame.close, c.close) << c.name;
        // Defaults are asked for exactly when the head carries them.
        EXPECT_EQ(defaultsAsked, frame.status == 206 || frame.status == 416 ? 0 : 1) << c.name;
    }
}

// Only the method, length and date are set; no own headers are given and the callback is empty.
TEST(ReplyFraming, WithoutDefaultsOrOwnFields) {
    ReplyFacts facts;
    facts.method = "GET";
    facts.length = 1;
    facts.date = kDate;
    // An empty callable stands for "no defaults", and the expected head carries no Content-Type.
    auto frame = frameReply(facts, {});
    EXPECT_EQ(frame.head,
              "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nAccept-Ranges: bytes\r\n\r\n");
}

// Error replies are framed from the headers an error hook produced. The cases show that the body
// length replaces Content-Length where it stands, or is appended when the hook dropped it. They
// also show that a Connection field is written from the close flag and the version, that fields
// holding control characters are dropped, and that no Date is added.
TEST(ReplyFraming, ErrorReplies) {
    struct Case {
        const char* name;
        int status;
        Headers headers;  // as the error hook left them
        // The length of the error body, written to Content-Length even for HEAD, where nothing of
        // the body is sent.
        uint64_t bodyLength;
        const char* method;
        int version;
        // When true, the head must say "Connection: close", replacing any keep-alive the hook set.
        bool close;
        const char* head;
        // Bytes of the body to send: bodyLength, or 0 for HEAD.
        uint64_t count;
    } cases[] = {
        {"length set in place from the body", 404,
         fields({{"Content-Length", "0"}, {"Content-Type", "text/html;charset=utf-8"}}), 12, "GET", 11, false,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 12\r\nContent-Type: text/html;charset=utf-8\r\n\r\n", 12},
        {"a hook that dropped the length gets it back at the end", 500, fields({{"X-Why", "hook"}}), 3, "POST", 11,
         false, "HTTP/1.1 500 Internal Server Error\r\nX-Why: hook\r\nContent-Length: 3\r\n\r\n", 3},
        {"HEAD: the length of the body not sent", 405, fields({{"Content-Length", "0"}}), 9, "HEAD", 11, false,
         "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 9\r\n\r\n", 0},
        {"closing after it", 413, fields({{"Content-Length", "0"}, {"Connection", "keep-alive"}}), 0, "GET", 11, true,
         "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0},
        {"HTTP/1.0 kept alive", 404, fields({{"Content-Length", "0"}}), 0, "GET", 10, false,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n", 0},
        {"an unknown status has no reason phrase", 299, fields({{"X-Bad", "a\nb"}}), 0, "GET", 11, false,
         "HTTP/1.1 299 \r\nContent-Length: 0\r\n\r\n", 0},
    };
    // Unlike frameReply, frameErrorReply takes plain arguments and no defaults callback.
    for (const auto& c : cases) {
        auto frame = frameErrorReply(c.status, c.headers, c.bodyLength, c.method, c.version, c.close);
        EXPECT_EQ(frame.status, c.status) << c.name;
        EXPECT_EQ(frame.head, c.head) << c.name;
        // Error replies are never cut by a Range, so the slice always starts at the first byte.
        EXPECT_EQ(frame.first, 0u) << c.name;
        EXPECT_EQ(frame.count, c.count) << c.name;
        EXPECT_EQ(frame.close, c.close) << c.name;
    }
}
