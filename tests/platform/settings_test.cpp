/*
 * Tests settings read from the file that the test helper writes. SettingInt falls back to the
 * key's default when the file lacks the value or the value is not a number. IsAllowedHost compares
 * host names without case and ignores ports. It checks against the cloud host unless an explicit
 * list of allowed hosts is set. TearDown writes an empty file so no value carries into other
 * tests.
 */
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "tests/common/test_environment.h"

namespace portlex::platform {
namespace {

class SettingsTest : public ::testing::Test {
  protected:
    void TearDown() override { test::WriteSettings({}); }
};

TEST_F(SettingsTest, DefaultsApplyUntilTheFileSetsAValue) {
    // A SettingKey pairs the setting's name with its default, given as text.
    constexpr SettingKey kKey{"net/read_timeout_ms", "30000"};
    test::WriteSettings({});
    EXPECT_EQ(SettingInt(kKey), 30000);
    test::WriteSettings({QStringLiteral("net/read_timeout_ms=500")});
    EXPECT_EQ(SettingInt(kKey), 500);
    test::WriteSettings({QStringLiteral("net/read_timeout_ms=soon")});
    EXPECT_EQ(SettingInt(kKey), 30000) << "an unreadable number falls back to the default";
}

TEST_F(SettingsTest, AllowListDefaultsToTheCloudHost) {
    test::WriteSettings({QStringLiteral("cloud/host=cloud.example:8080")});
    EXPECT_TRUE(IsAllowedHost(QStringLiteral("CLOUD.example")));
    // The port plays no part in the match: with cloud.example:8080 set, cloud.example:9999 is
    // allowed.
    EXPECT_TRUE(IsAllowedHost(QStringLiteral("cloud.example:9999")));
    EXPECT_FALSE(IsAllowedHost(QStringLiteral("evil.example")));
    EXPECT_FALSE(IsAllowedHost(QString()));

    // The list is separated by commas with optional spaces. The bracketed IPv6 entry matches
    // whatever port the asked host carries, as "[::1]:18080" below shows.
    test::WriteSettings({QStringLiteral("cloud/allowed_hosts=\"a.example, [::1]:80\"")});
    EXPECT_TRUE(IsAllowedHost(QStringLiteral("a.example")));
    EXPECT_TRUE(IsAllowedHost(QStringLiteral("[::1]:18080")));
    EXPECT_FALSE(IsAllowedHost(QStringLiteral("127.0.0.1")))
        << "an explicit list replaces the cloud host";
}

}  // namespace
}  // namespace portlex::platform
