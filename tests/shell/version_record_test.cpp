/*
 * Checks that the built program's version record matches the PORTLEX_PROGRAM and PORTLEX_VERSION
 * values supplied by the build, both as plain text and as a full record.
 */
#include <gtest/gtest.h>

#include "foundation/version_info.h"

namespace portlex {
namespace {

TEST(VersionRecordTest, ThePortlexProgramCarriesTheProjectVersion) {
    const QString program = QStringLiteral(PORTLEX_PROGRAM);
    EXPECT_EQ(GetFileVersionText(program), QStringLiteral(PORTLEX_VERSION));
    TFileVersionInfo info;
    ASSERT_TRUE(ReadFileVersionInfo(program, info));
    EXPECT_EQ(info.CompanyName, QStringLiteral("Tavrel"));
    EXPECT_EQ(info.ProductVersion, QStringLiteral(PORTLEX_VERSION));
    EXPECT_EQ(info.OriginalFilename, QStringLiteral("portlex"));
}

}  // namespace
}  // namespace portlex
