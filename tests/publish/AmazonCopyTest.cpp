// A copy inside one bucket against the local S3 server (tests/e2e/s3-standin.js), whose front
// checks the copy request's signature, the copy-source header included, before s3rver copies.
// (s3rver reads the copy source with decodeURI, which leaves "%2B" as it is: no "+" in the keys.)
#include <gtest/gtest.h>

#include "platform/s3/S3.h"
#include "platform/s3/S3StandIn.h"
#include "publish/AmazonCopy.h"

using namespace vantrel;
using vantrel::testing::S3StandIn;

TEST(AmazonCopy, CopiesAKeyWithinItsBucketSignedAndReportsAMissingSource) {
    if (S3StandIn::script().empty()) GTEST_SKIP() << "tests/e2e's npm packages are not installed";
    S3StandIn front;
    s3::S3Client client(s3::S3Credentials("AKU", "SKU"), "EU_WEST_1", front.endpoint());
    s3::S3Body body;
    body.bytes = "h1{color:red}";
    ASSERT_EQ(client.putObject("site", "css/a b é.css", body, "text/css", "", "", "public-read"), std::nullopt);

    EXPECT_EQ(AmazonCopy::copy_file("css/a b é.css", "site", "old/css/a b é.css", client), std::nullopt);
    auto copied = client.getObject("site", "old/css/a b é.css");
    ASSERT_TRUE(copied) << copied.error;
    EXPECT_EQ(*copied.value, "h1{color:red}");
    EXPECT_TRUE(client.getObject("site", "css/a b é.css")) << "the source stays";

    const auto missing = AmazonCopy::copy_file("css/none.css", "site", "old/none.css", client);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->rfind("NoSuchKey: ", 0), 0u) << *missing;

    bool sawCopy = false;
    for (const auto& request : front.requests()) {
        const std::string source = S3StandIn::header(request, "x-amz-copy-source");
        if (source.empty()) continue;
        sawCopy = true;
        EXPECT_FALSE(request.contains("error")) << "the front refused the signature: " << request.dump();
        EXPECT_EQ(request.value("method", ""), "PUT");
    }
    EXPECT_TRUE(sawCopy);
}
