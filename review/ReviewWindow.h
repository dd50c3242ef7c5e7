// The review window of a recorded run: per sensor, delta E and the three colour values over the whole
// run in a range chart that zooms and pans down to single readings, the reading under the pointer,
// the run log's events marked and listed, the statistics of the readings in view (the run report's
// figures, computed the same way), and the view as a PDF or CSV file. It opens beside the recording
// window, which goes on working: files are read in threads of their own at a low priority, and a run
// still being recorded is followed as its files grow. It never writes to a run's files.
#pragma once

#include "review/View.h"

#include <cstdint>
#include <string>

namespace review {

// Makes the window's callbacks known to the engine (before its panel is loaded).
void RegisterReviewCallbacks();

// Opens a review window on the run of `path` (any of its files). `standalone`: it is the program's
// only window (--review): closing it ends the program. Returns the window's panel, or a negative
// value when its panel file cannot be loaded (said on stderr).
int OpenReview(const std::string& path, bool standalone);

// Asks for a file of a run, starting in `directory`, and opens its review.
void ChooseRunToReview(const std::string& directory);

// Closes every review window (the program ends).
void CloseAllReviews();

// What tests and tools look at.
int ReviewCount();
// The run's files are read and the chart drawn.
bool ReviewReady(int panel);
// Waits (processing events) until the run of the window is read; false after `seconds`.
bool WaitUntilReady(int panel, double seconds);
// Waits until the statistics of the view are shown.
bool WaitForStatistics(int panel, double seconds);
ViewRange ReviewView(int panel);
// The shown sensor's number, and its readings.
int ReviewSensor(int panel);
std::uint64_t ReviewReadings(int panel);
// Takes in what the run's files have gained now, as the window does twice a second.
void FollowNow(int panel);

} // namespace review
