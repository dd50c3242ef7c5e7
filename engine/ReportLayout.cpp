/*
 * Works out a report's pages without drawing anything: where boxes land, how large pictures get,
 * which pages go out and what the page texts read. Paginate is the core, and LargestPictureScale
 * runs it again for each trial scale, with picture heights from FitImage, to see whether a box has
 * moved to another page. ParsePageRanges produces the 1-based ranges that PrintOrder filters by,
 * while PrintOrder itself returns 0-based pages. The functions share no state; each result depends
 * on the arguments alone.
 */
#include "engine/ReportLayout.h"

#include <algorithm>
#include <limits>

namespace rte::report {

Pagination Paginate(const std::vector<FlowBox>& boxes, double bodyHeight) {
    Pagination p;
    p.boxes.reserve(boxes.size());
    int page = 0;
    double y = 0;
    bool pageEmpty = true;
    for (const FlowBox& b : boxes) {
        // A box that exactly fills the body still fits. With a body of 100, heights 60, 50 and 120
        // land on pages 0, 1 and 2, each at top 0; the 120 overflows its page but adds no blank
        // one.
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
    // Also keeps the divisions below from dividing by zero.
    if (natural.width <= 0 || natural.height <= 0) return {0, 0};
    double scale = 1.0;
    // A limit of zero or less does not constrain. 400 x 300 into 200 x 100 gives 0.5 by width,
    // then 1/3 by height, so about 133 x 100.
    if (maxWidth > 0) scale = std::min(scale, maxWidth / natural.width);
    if (maxHeight > 0) scale = std::min(scale, maxHeight / natural.height);
    return {natural.width * scale, natural.height * scale};
}

// The boxes are taken by value because every trial overwrites the picture heights. Each picture's
// box must be a valid index into them, as it is not checked.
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
    // The scale in low has kept the pages (1.0 is the reference itself) and high has failed, so
    // returning low gives a layout that holds.
    while (high - low > 1e-3 * low) {
        const double mid = (low + high) / 2;
        (keepsPages(mid) ? low : high) = mid;
    }
    return low;
}

std::vector<int> PrintOrder(int pageCount, const PageChoice& choice) {
    std::vector<int> pages;
    for (int n = 1; n <= pageCount; ++n) {
        bool chosen = choice.ranges.empty();
        for (const auto& [from, to] : choice.ranges)
            chosen = chosen || (n >= from && n <= to);
        // Odd and even go by the 1-based number n; the stored page is n - 1.
        if (choice.set == PageChoice::Set::Odd) chosen = chosen && n % 2 == 1;
        if (choice.set == PageChoice::Set::Even) chosen = chosen && n % 2 == 0;
        if (chosen) pages.push_back(n - 1);
    }
    // Reversed before copying, so two copies of three pages give 2 1 0 2 1 0 collated, or 2 2 1 1
    // 0 0 uncollated.
    if (choice.reverse) std::reverse(pages.begin(), pages.end());
    const int copies = std::max(1, choice.copies);
    std::vector<int> order;
    order.reserve(pages.size() * std::size_t(copies));
    if (choice.collate) {
        for (int c = 0; c < copies; ++c)
            order.insert(order.end(), pages.begin(), pages.end());
    } else {
        for (int page : pages)
            order.insert(order.end(), std::size_t(copies), page);
    }
    return order;
}

bool ParsePageRanges(std::string_view text, std::vector<std::pair<int, int>>* ranges) {
    std::vector<std::pair<int, int>> out;
    auto number = [](std::string_view digits, int* value) {
        // Six digits at most keep the sum below from overflowing an int.
        if (digits.empty() || digits.size() > 6) return false;
        int v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        *value = v;
        return v > 0;
    };
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        const std::size_t dash = part.find('-');
        int from = 0, to = 0;
        if (dash == std::string_view::npos) {
            if (!number(part, &from)) return false;
            to = from;
        } else {
            // A part without a first number, such as "-5", is refused here.
            if (!number(part.substr(0, dash), &from)) return false;
            const std::string_view end = part.substr(dash + 1);
            if (end.empty())
                to = std::numeric_limits<int>::max();
            else if (!number(end, &to) || to < from)
                return false;
        }
        out.emplace_back(from, to);
    }
    // The caller's ranges are replaced only on success; after a refusal they are unchanged.
    if (out.empty()) return false;
    *ranges = std::move(out);
    return true;
}

std::string ExpandPageText(std::string_view text, std::string_view date, std::string_view time, int page,
                           int pageCount) {
    const std::string pageNofM = "Page " + std::to_string(page) + " of " + std::to_string(pageCount);
    struct Placeholder {
        std::string_view name;
        std::string_view value;
    };
    // The entries are views, so pageNofM has to stay alive until the loop ends.
    const Placeholder placeholders[] = {{"<shortdate>", date}, {"<time>", time}, {"<pagenofm>", pageNofM}};
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const Placeholder& ph : placeholders) {
            // Inserted values are not scanned again, and unknown tags are copied character by
            // character.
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
