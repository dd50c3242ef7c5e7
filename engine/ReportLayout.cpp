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

double LargestPictureScale(std::vector<FlowBox> boxes, const std::vector<PictureBox>& pictures,
                           double maxWidth, double bodyHeight) {
    const auto heightsAt = [&](double scale) {
        for (const PictureBox& p : pictures)
            boxes[p.box].height =
                FitImage({p.natural.width * scale, p.natural.height * scale}, maxWidth, bodyHeight).height;
    };
    heightsAt(1.0);
    const Pagination reference = Paginate(boxes, bodyHeight);
    const auto keepsPages = [&](double scale) {
        heightsAt(scale);
        const Pagination p = Paginate(boxes, bodyHeight);
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (p.boxes[i].page != reference.boxes[i].page) return false;
        return true;
    };
    // Beyond the largest of these every picture is held by the page's width.
    double most = 1.0;
    for (const PictureBox& p : pictures)
        if (p.natural.width > 0) most = std::max(most, maxWidth / p.natural.width);
    if (keepsPages(most)) return most;
    // Taller pictures only ever push boxes onto later pages: halve the interval to a thousandth.
    double low = 1.0, high = most;
    while (high - low > 1e-3 * low) {
        const double mid = (low + high) / 2;
        (keepsPages(mid) ? low : high) = mid;
    }
    return low;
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
