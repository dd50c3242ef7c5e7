// Recording run control: the data-recording menu (Start, Pause, Continue, Stop), the two
// recording loops and the recording timer. A whole run executes inside the Start callback,
// which processes pending events while it waits, so the other menu items, the TCP callbacks, the
// timer and closing the main window run nested inside it.
#pragma once

namespace recording {

// Menu callback of the data-recording menu: Start, Pause, Continue and Stop.
void CBF_MenuBarRunDataRec(int menuBar, int menuItem, void* callbackData, int panel);
// The recording timer on the main window: a tick releases the waiting interval cycle.
int CBF_TimerSlowDown(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// The run-time copies of the recording mode, interval and count, and of every sensor's enabled
// flag and connection settings.
void GetDataRecVariables();
// Measurement counts and charts back to zero; the output-file copies from the output panel.
void InitDataRecVariables();
// The two recording loops; each returns when its run has ended.
void StartIntervalRecording();
void StartTriggeredRecording();
// The wait of an interval cycle: for the timer's tick, then for as long as the run is paused.
void SlowDown();

} // namespace recording
