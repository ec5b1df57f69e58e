// Tests of engine code that logs: each test writes its log into a folder of its own and leaves
// nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "diag/dlog.h"
#include "tests/support/test_support.h"

namespace rowlark::testing {

class engine_test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratch_dir();
    log_folder = folder / "tmp";
    std::filesystem::create_directories(log_folder);
    log_env = std::make_unique<scoped_env>("TMPDIR", log_folder.string());
    dlog_reset();
  }
  void TearDown() override {
    log_env.reset();
    dlog_reset();
  }

  std::filesystem::path folder;      // the test's own, emptied when it starts
  std::filesystem::path log_folder;  // where rowlark.log goes, inside `folder`

 private:
  std::unique_ptr<scoped_env> log_env;
};

}  // namespace rowlark::testing
