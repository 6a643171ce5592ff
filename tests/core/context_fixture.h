// A fresh global context over a throw-away program folder.
#pragma once

#include "core/kzr_global_context.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override { kzr_global_context_init(); }
    void TearDown() override { kzr_global_context_free(); }

    TempProgramFolder folder;
};
