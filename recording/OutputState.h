// The output files of a recording run.
#pragma once

#include "app/Text.h"

#include <array>
#include <string>

namespace recording {

// Shown by the data printout as every sensor's file after a start with saving off.
inline constexpr std::string_view kSavingDisabled = "Data saving is disabled";

struct OutputState {
    // The file of each sensor (index n - 1), fixed at every recording start.
    std::array<Text<260>, 8> outputFilePaths;
    // The names of product parameters 6..10 (index k - 6), copied from the panel at every start;
    // their values for the run are the run texts.
    std::array<Text<100>, 5> parameterNames;
    // The record being written: kept between records so that writing one allocates nothing.
    std::string line;
};

} // namespace recording
