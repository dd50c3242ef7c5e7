#include "engine/ReportLayout.h"

#include <algorithm>

namespace rte::report {

Pagination Paginate(const std::vector<FlowBox>& boxes, double bodyHeight) {
    Pagination p;
    p.boxes.reserve(boxes.size());
    int page = 0;
    double y = 0;
    bool pageEmpty = true;
    for (const FlowBox& b : boxes) {
        bool newPage = !pageEmpty && (b.pageBreakBefore || y + b.height > bodyHeight);
        if (newPage) {
            ++page;
            y = 0;
        }
        p.boxes.push_back({page, y});
        y += b.height;
        pageEmpty = false;
    }
    p.pageCount = page + 1;
    return p;
}

SizeF FitImage(SizeF natural, double maxWidth, double maxHeight) {
    if (natural.width <= 0 || natural.height <= 0) return {0, 0};
    double scale = 1.0;
    if (maxWidth > 0) scale = std::min(scale, maxWidth / natural.width);
    if (maxHeight > 0) scale = std::min(scale, maxHeight / natural.height);
    return {natural.width * scale, natural.height * scale};
}

std::string ExpandPageText(std::string_view text, std::string_view date, std::string_view time, int page,
                           int pageCount) {
    const std::string pageNofM = "Page " + std::to_string(page) + " of " + std::to_string(pageCount);
    struct Placeholder {
        std::string_view name;
        std::string_view value;
    };
    const Placeholder placeholders[] = {{"<shortdate>", date}, {"<time>", time}, {"<pagenofm>", pageNofM}};
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const Placeholder& ph : placeholders) {
            if (text.compare(i, ph.name.size(), ph.name) == 0) {
                out += ph.value;
                i += ph.name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

} // namespace rte::report
