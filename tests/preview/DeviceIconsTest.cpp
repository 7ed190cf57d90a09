// Every icon the devices table can name is shipped: a PNG in the resources' images folder that
// decodes, one for each kind the client script reports and one shared by everything else.
#include <gtest/gtest.h>

#include <png.h>

#include <set>
#include <vector>

#include "platform/AppFolders.h"
#include "preview/LiveRefreshDevices.h"

using namespace vantrel;

TEST(DeviceIcons, EveryKindNamesAShippedImage) {
    auto resources = AppFolders::resources();
    ASSERT_TRUE(resources) << "no resources folder";
    // The kinds the client script sends, the stored kind of an "Unknown" message, and kinds no
    // script sends (they share the unknown-device icon).
    const char* kinds[] = {"Desktop", "Phone", "Tablet", "console", "Unknown", "", "desktop", "Watch"};
    std::set<std::string> names;
    for (const char* kind : kinds) {
        const std::string name = LiveDevices::imageForDeviceType(kind);
        names.insert(name);
        const auto file = *resources / "images" / (name + ".png");
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << kind << ": " << file << ": "
                                                                           << image.message;
        ASSERT_GT(image.width, 0u) << file;
        ASSERT_GT(image.height, 0u) << file;
        image.format = PNG_FORMAT_RGBA;
        std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
        EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << file << ": " << image.message;
        png_image_free(&image);
    }
    EXPECT_EQ(names.size(), 5u) << "the four known kinds and the shared one have icons of their own";
}
