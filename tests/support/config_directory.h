// The scratch directory of the tests of the configuration's readers: drive C is the scratch
// directory and the current directory is its "work" directory, so the three candidates are
// fbb/kivlo.cfg, work/kivlo.cfg and kivlo.cfg below the scratch directory.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

#include "common/pending_error.h"
#include "tests/support/scratch.h"

class ConfigDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    takeError();
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    scratch.makeDirectory("work");
    ::setenv("KIVLO_DRIVE_C", scratch.root().c_str(), 1);
    ASSERT_EQ(::chdir(scratch.path("work").c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(previous_), 0);
    ::unsetenv("KIVLO_DRIVE_C");
    takeError();
  }

  Scratch scratch;
  char previous_[PATH_MAX];
};
