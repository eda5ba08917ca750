#pragma once
// The photographs and data tables of the shared folder beside the checkout
// (../shared). A test that needs them skips where the folder is absent, but
// fails where it is present (or under CI): a renamed or lost file must not
// turn the test into a silent skip.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace orx::test {

// The shared photographs: $ORX_TESTDATA, else ../shared/testdata beside the
// source folder.
std::filesystem::path testdataDir();

// True when the shared folder is there (beside the source folder, or where
// ORX_TESTDATA or ORX_SHARED_DATA point) or the CI variable is set.
bool sharedFolderExpected();

// "" when every file exists, else a text naming the first one missing.
std::string firstMissing(std::initializer_list<std::filesystem::path> files);

} // namespace orx::test

// Skips the test when a file is missing and the shared folder is absent;
// fails it when the folder is present. Use in a test body or SetUp.
#define ORX_NEED_SHARED_FILES(...)                                                                        \
    do {                                                                                                  \
        const std::string orxMissing_ = ::orx::test::firstMissing({__VA_ARGS__});                         \
        if (!orxMissing_.empty()) {                                                                       \
            if (::orx::test::sharedFolderExpected())                                                      \
                FAIL() << orxMissing_ << ", yet the shared folder is present: the test must run";         \
            GTEST_SKIP() << orxMissing_ << ": the shared folder is absent";                              \
        }                                                                                                 \
    } while (0)
