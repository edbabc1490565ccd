/*
 * Reads version records from probe programs, whose paths come from the VERSION_PROBE_* macros, and
 * from files that have no record. ReadFileVersionInfo writes only what the file holds and leaves
 * the caller's other fields as they were. It returns false when the table has no company name,
 * though the fixed part is still filled. A file with no record gives empty text and a zero
 * signature.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "foundation/version_info.h"

namespace portlex {
namespace {

TEST(VersionInfoTest, EnglishTableOnly) {
    const QString probe = QStringLiteral(VERSION_PROBE_ENGLISH);
    EXPECT_EQ(GetFileVersionText(probe), QStringLiteral("1.2.3.4"));
    TFileVersionInfo info;
    info.FileDescription = QStringLiteral("before");
    ASSERT_TRUE(ReadFileVersionInfo(probe, info));
    EXPECT_EQ(info.Signature, 0xFEEF04BDu);
    EXPECT_EQ(info.FileVersionMS, 0x00010002u);
    EXPECT_EQ(info.ProductVersionLS, 0x00030004u);
    EXPECT_EQ(info.CompanyName, QStringLiteral("Probe Works"));
    EXPECT_EQ(info.ProductVersion, QStringLiteral("1.2"));
    EXPECT_EQ(info.LegalCopyright, QStringLiteral("版权所有"));
    // Fields the table lacks are left as they were; FileDescription keeps the value set before the
    // call.
    EXPECT_EQ(info.FileDescription, QStringLiteral("before"));  // not in the table
    EXPECT_EQ(info.LocalPort, QStringLiteral("66500"));
}

TEST(VersionInfoTest, NoCompanyNameFillsOnlyTheFixedRecord) {
    const QString probe = QStringLiteral(VERSION_PROBE_NO_COMPANY);
    // The text joins the four 16-bit halves of the fixed version, high word first. FileVersionMS
    // 0x00050006 gives "5.6" and FileVersionLS 0x00070008 gives ".7.8".
    EXPECT_EQ(GetFileVersionText(probe), QStringLiteral("5.6.7.8"));
    TFileVersionInfo info;
    info.ProductName = QStringLiteral("before");
    EXPECT_FALSE(ReadFileVersionInfo(probe, info));
    EXPECT_EQ(info.FileVersionMS, 0x00050006u);
    EXPECT_EQ(info.FileVersionLS, 0x00070008u);
    EXPECT_EQ(info.ProductName, QStringLiteral("before"));
    EXPECT_EQ(info.LocalPort, QString());
}

TEST(VersionInfoTest, FilesWithoutARecordHaveNoVersion) {
    // The test binary itself and a path that does not exist must both behave as files with no
    // record.
    for (const QString& path :
         {QCoreApplication::applicationFilePath(), QStringLiteral("/nonexistent/program")}) {
        EXPECT_EQ(GetFileVersionText(path), QString());
        TFileVersionInfo info;
        EXPECT_FALSE(ReadFileVersionInfo(path, info));
        EXPECT_EQ(info.Signature, 0u);
    }
}

}  // namespace
}  // namespace portlex
