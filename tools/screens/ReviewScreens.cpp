// Pictures of the review window as a user sees it (run under xvfb-run): a run opened whole, a gap
// chosen in the list of events, zoomed in to single readings with the pointer on one, and the
// statistics of the view.
//
//   kx_review_screens OUTDIR RUNFILE
#include "base/PanelIds.h"
#include "engine/Engine.h"
#include "engine/RangeChart.h"
#include "engine/TestSupport.h"
#include "review/ReviewWindow.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: kx_review_screens OUTDIR RUNFILE\n", stderr);
        return 2;
    }
    const std::string out = argv[1];
    if (!rte::InitEngine(argc, argv)) return 2;
    rte::SetProjectDir(KX_PANEL_DIR);
    review::RegisterReviewCallbacks();
    const int panel = review::OpenReview(argv[2], false);
    if (panel < 0 || !review::WaitUntilReady(panel, 120)) return 1;
    const int chart = ui::REVIEWP_CHART;
    auto settle = [] {
        for (int i = 0; i < 30; ++i)
            rte::testing::ProcessPending();
    };
    auto shot = [&](const std::string& name) {
        review::WaitForStatistics(panel, 30);
        settle();
        rte::testing::SaveScreenImage(out + "/" + name);
        std::printf("%s/%s\n", out.c_str(), name.c_str());
    };
    rte::testing::UserPointAt(panel, chart, 0.7, 0);
    shot("review-whole-run.png");

    // The first gap of the sensor, chosen in the list: the view around it, the gap numbered.
    int count = 0;
    rte::GetListItemCount(panel, ui::REVIEWP_EVENTS, &count);
    for (int i = 0; i < count; ++i) {
        std::string label;
        rte::GetListItemLabel(panel, ui::REVIEWP_EVENTS, i, &label);
        if (label.find("[1]") != std::string::npos) {
            rte::testing::UserSelectListItem(panel, ui::REVIEWP_EVENTS, i);
            break;
        }
    }
    rte::testing::UserPointAt(panel, chart, 0.45, 0);
    shot("review-gap-chosen.png");

    // Down to single readings with the wheel, the pointer on one.
    while (review::ReviewView(panel).Width() > 60)
        rte::testing::UserWheel(panel, chart, 0.5, 2);
    rte::testing::UserPointAt(panel, chart, 0.52, 0);
    shot("review-single-readings.png");
    review::CloseAllReviews();
    return 0;
}
