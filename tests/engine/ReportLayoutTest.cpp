#include "engine/ReportLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace rte::report;

TEST(ReportLayout, Paginate) {
    struct Case {
        const char* what;
        std::vector<FlowBox> boxes;
        std::vector<Placement> expect;
        int pages;
    };
    const Case cases[] = {
        {"empty report", {}, {}, 1},
        {"fills a page", {{40, false}, {60, false}}, {{0, 0}, {0, 40}}, 1},
        {"overflow starts the next page",
         {{60, false}, {41, false}, {10, false}},
         {{0, 0}, {1, 0}, {1, 41}},
         2},
        {"page break", {{10, false}, {10, true}}, {{0, 0}, {1, 0}}, 2},
        {"break on an empty first page adds no blank page", {{10, true}}, {{0, 0}}, 1},
        {"taller than a page stands alone",
         {{10, false}, {150, false}, {5, false}},
         {{0, 0}, {1, 0}, {2, 0}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pagination p = Paginate(c.boxes, 100);
        EXPECT_EQ(p.pageCount, c.pages);
        ASSERT_EQ(p.boxes.size(), c.expect.size());
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(p.boxes[i].page, c.expect[i].page) << i;
            EXPECT_DOUBLE_EQ(p.boxes[i].top, c.expect[i].top) << i;
        }
    }
}

TEST(ReportLayout, FitImageScalesDownNeverUp) {
    struct Case {
        SizeF natural;
        double maxW, maxH;
        SizeF expect;
    };
    const Case cases[] = {
        {{100, 50}, 200, 200, {100, 50}},  // small: natural size
        {{400, 100}, 200, 200, {200, 50}}, // wide: to the width
        {{100, 400}, 200, 200, {50, 200}}, // tall: to the height
        {{0, 10}, 200, 200, {0, 0}},
    };
    for (const Case& c : cases) {
        SizeF s = FitImage(c.natural, c.maxW, c.maxH);
        EXPECT_DOUBLE_EQ(s.width, c.expect.width);
        EXPECT_DOUBLE_EQ(s.height, c.expect.height);
    }
}

TEST(ReportLayout, PageTextPlaceholders) {
    EXPECT_EQ(ExpandPageText("<shortdate>", "03-25-2014", "14:07:09", 1, 3), "03-25-2014");
    EXPECT_EQ(ExpandPageText("At <time>, <pagenofm>.", "d", "14:07:09", 2, 3), "At 14:07:09, Page 2 of 3.");
    EXPECT_EQ(ExpandPageText("<pagenofm><pagenofm>", "d", "t", 10, 12), "Page 10 of 12Page 10 of 12");
    EXPECT_EQ(ExpandPageText("<other> <time", "d", "t", 1, 1), "<other> <time");
}

} // namespace
