// Reports on Qt Print Support: laid out with ReportLayout, painted with QPainter into a PDF, which
// is either the output itself or the job handed to CUPS.
#include "engine/Report.h"

#include "engine/Dialogs.h"
#include "engine/Engine.h"
#include "engine/EngineInternal.h"
#include "engine/ChartScale.h"
#include "engine/ReportLayout.h"
#include "engine/Widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <QTextLayout>
#include <QTimer>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace rte {
namespace {

// Pictures are placed at this many pixels per inch: a display panel then takes a bit over half
// the width of the page, and three sensor blocks fit on one page.
constexpr double kImagePixelsPerInch = 120.0;
constexpr double kMarginMm = 15.0;
constexpr double kPageTextPoints = 8.0;

QString Latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}
std::string ToLatin1(const QString& s) {
    return s.toLatin1().toStdString();
}

struct Style {
    QString typeface = QStringLiteral("Arial");
    double size = 10.0;
    bool bold = false;
    bool italic = false;
};

struct Item {
    enum Kind { Line, PageBreak, Picture, Chart } kind = Line;
    QString text; // a line, or a picture's caption, or a chart's label under it
    Style style;
    QImage image;
    std::vector<ReportChartColumn> columns{}; // a chart's
    std::vector<ReportChartMark> marks{};     // a chart's
    QString yLabel{};
    double heightMm = 0;
    bool fromZero = true; // a chart's value axis starts at 0 (or below)
};

struct Report {
    QString pageText[3];
    Style style;
    std::vector<Item> items;
    std::vector<QString> tempFiles;
};

struct Registry {
    std::map<int, std::unique_ptr<Report>> reports;
    int next = 1;
    std::string lastPrintError;
};

Registry& Reg() {
    static Registry r;
    return r;
}

Report* Find(int handle) {
    auto it = Reg().reports.find(handle);
    return it == Reg().reports.end() ? nullptr : it->second.get();
}

// The settings of the last print dialog, used again when printing on the printer chosen there.
struct ChosenPrinter {
    std::string name;
    QPageLayout layout;
    int copies = 1;
};

ChosenPrinter& Chosen() {
    static ChosenPrinter c;
    return c;
}

int Fail(std::string why) {
    Reg().lastPrintError = std::move(why);
    return -1;
}

QFont MakeFont(const Style& s, QPaintDevice* device) {
    QFont f(s.typeface);
    f.setPointSizeF(s.size);
    f.setBold(s.bold);
    f.setItalic(s.italic);
    return QFont(f, device);
}

// The report broken into pieces that pages can hold: wrapped text lines, blank lines, pictures.
struct Laid {
    struct Piece {
        const QTextLayout* layout = nullptr; // text line `line` of this layout; null: blank or picture
        int line = 0;
        const QImage* image = nullptr;
        QSizeF size;
        const Item* chart = nullptr;
    };
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<Piece> pieces;
    std::vector<report::FlowBox> boxes;
};

void LayOutText(Laid& out, const QString& text, const Style& style, QPaintDevice* device, double width,
                bool& pageBreak) {
    const QFont font = MakeFont(style, device);
    const QFontMetricsF fm(font, device);
    if (text.isEmpty()) {
        out.pieces.push_back({});
        out.boxes.push_back({fm.lineSpacing(), pageBreak});
        pageBreak = false;
        return;
    }
    auto layout = std::make_unique<QTextLayout>(text, font, device);
    QTextOption opt;
    // Long lines (a configuration line can hold 1024 characters) wrap, at a space where there is
    // one, anywhere else; nothing is cut.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops are given at 96 dpi and scaled to the device by the layout.
    opt.setTabStopDistance(fm.horizontalAdvance(QLatin1Char('x')) * 10 * 96.0 / device->logicalDpiX());
    layout->setTextOption(opt);
    layout->beginLayout();
    int n = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, 0));
        out.pieces.push_back({layout.get(), n++, nullptr, {}});
        out.boxes.push_back({std::max(line.height(), fm.lineSpacing()), pageBreak});
        pageBreak = false;
    }
    layout->endLayout();
    out.layouts.push_back(std::move(layout));
}

Laid LayOut(const Report& r, QPaintDevice* device, double width, double bodyHeight) {
    Laid out;
    bool pageBreak = false;
    const double devicePerImagePixel = device->logicalDpiX() / kImagePixelsPerInch;
    for (const Item& item : r.items) {
        switch (item.kind) {
        case Item::PageBreak:
            pageBreak = true;
            break;
        case Item::Line:
            LayOutText(out, item.text, item.style, device, width, pageBreak);
            break;
        case Item::Picture: {
            report::SizeF s = report::FitImage(
                {item.image.width() * devicePerImagePixel, item.image.height() * devicePerImagePixel}, width,
                bodyHeight);
            out.pieces.push_back({nullptr, 0, &item.image, QSizeF(s.width, s.height)});
            out.boxes.push_back({s.height, pageBreak});
            pageBreak = false;
            if (!item.text.isEmpty()) LayOutText(out, item.text, item.style, device, width, pageBreak);
            break;
        }
        case Item::Chart: {
            const double height = std::min(bodyHeight, item.heightMm * device->logicalDpiY() / 25.4);
            out.pieces.push_back({nullptr, 0, nullptr, QSizeF(width, height), &item});
            out.boxes.push_back({height, pageBreak});
            pageBreak = false;
            break;
        }
        }
    }
    return out;
}

// The marks of a range chart: shaded bands behind its columns, their labels above `plot`.
void DrawMarks(QPainter& p, const std::vector<ReportChartMark>& marks, const QRectF& plot, double step,
               double line, QPaintDevice* device) {
    if (marks.empty()) return;
    const double width = std::max(step, device->logicalDpiX() / 25.4);
    const QFontMetricsF fm(p.font(), device);
    p.save();
    p.setClipRect(plot);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xA6, 0x23, 0x70));
    for (const ReportChartMark& m : marks) {
        const double x = plot.left() + std::clamp(m.at, 0.0, 1.0) * plot.width();
        p.fillRect(QRectF(x - width / 2, plot.top(), width, plot.height()), p.brush());
    }
    p.restore();
    p.save();
    p.setPen(QColor(0xA0, 0x5A, 0x00));
    double freeFrom = plot.left() - line; // labels left of this would overlap the one before
    for (const ReportChartMark& m : marks) {
        if (m.label.empty()) continue;
        const QString text = Latin1(m.label);
        const double x = plot.left() + std::clamp(m.at, 0.0, 1.0) * plot.width();
        const double w = fm.horizontalAdvance(text);
        // Kept over the plot, so a label at either edge stays beside the frame's corner.
        const double left = std::clamp(x - w / 2, plot.left() - w / 2, plot.right() - w / 2);
        if (left < freeFrom) continue;
        p.drawText(QRectF(left, plot.top() - line * 1.05, w, line), Qt::AlignCenter, text);
        freeFrom = left + w + fm.horizontalAdvance(QLatin1Char(' '));
    }
    p.restore();
}

// A range chart into `area`: value axis with its ticks at the left, the label line at the bottom.
void DrawChart(QPainter& p, const Item& chart, const QRectF& area, QPaintDevice* device) {
    const QFont font = MakeFont({chart.style.typeface, 8.0, false, false}, device);
    const QFontMetricsF fm(font, device);
    const double line = fm.lineSpacing();
    const double pen = device->logicalDpiX() / 144.0; // half a point
    double lo = 0, hi = 0;
    if (!chart.fromZero) {
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
    }
    for (const ReportChartColumn& c : chart.columns) {
        if (std::isfinite(c.min)) lo = std::min(lo, c.min);
        for (double v : {c.max, c.limit})
            if (std::isfinite(v)) hi = std::max(hi, v);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = hi = 0;
    if (!(hi > lo)) {
        lo -= chart.fromZero ? 0.0 : 0.5;
        hi = lo + 1.0;
    }
    const double room = chart.fromZero ? 0.0 : 0.05 * (hi - lo);
    const chart::AxisTicks axis = chart::niceTicks(lo - room, hi + 0.05 * (hi - lo), 6);
    double axisWidth = fm.horizontalAdvance(chart.yLabel) + line;
    for (int i = 0; i < axis.count; ++i)
        axisWidth = std::max(
            axisWidth, fm.horizontalAdvance(QString::number(axis.at(i), 'f', axis.decimals)) + line * 0.6);
    // With marks, a line above the plot holds their labels.
    const double above = chart.marks.empty() ? line * 0.5 : line * 1.2;
    const QRectF plot(area.left() + axisWidth, area.top() + above, area.width() - axisWidth,
                      area.height() - above - line * 1.7);
    auto yOf = [&](double v) {
        return plot.bottom() - (v - axis.min) / (axis.max - axis.min) * plot.height();
    };
    p.setFont(font);
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), pen * 0.6));
    for (int i = 0; i < axis.count; ++i) {
        const double y = yOf(axis.at(i));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    // Behind the frame and the columns.
    if (!chart.columns.empty())
        DrawMarks(p, chart.marks, plot, plot.width() / double(chart.columns.size()), line, device);
    p.setPen(QPen(Qt::black, pen));
    p.drawRect(plot);
    for (int i = 0; i < axis.count; ++i) {
        const double y = yOf(axis.at(i));
        p.drawText(QRectF(area.left(), y - line / 2, axisWidth - line * 0.3, line),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(axis.at(i), 'f', axis.decimals));
    }
    p.save();
    p.translate(area.left() + line * 0.1, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), line), Qt::AlignCenter, chart.yLabel);
    p.restore();
    p.drawText(QRectF(plot.left(), plot.bottom() + line * 0.2, plot.width(), line),
               Qt::AlignLeft | Qt::AlignTop, chart.text);

    const int n = int(chart.columns.size());
    if (n == 0) return;
    const double step = plot.width() / n;
    p.save();
    p.setClipRect(plot);
    // Each column a bar from its minimum to its maximum, at least one pen wide.
    p.setPen(
        QPen(QColor(0x1F, 0x4E, 0x9C), std::max(pen, std::min(step, pen * 4)), Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < n; ++i) {
        const ReportChartColumn& c = chart.columns[std::size_t(i)];
        if (!std::isfinite(c.min) || !std::isfinite(c.max)) continue;
        const double x = plot.left() + (i + 0.5) * step;
        double top = yOf(c.max), bottom = yOf(c.min);
        if (bottom - top < pen) {
            top -= pen / 2;
            bottom += pen / 2;
        }
        p.drawLine(QPointF(x, top), QPointF(x, bottom));
    }
    // The limit as a step line across the columns; a column without one (not a number) breaks it.
    QPolygonF limit;
    limit.reserve(2 * n);
    p.setPen(QPen(QColor(0xE0, 0x20, 0x20), pen * 1.5, Qt::DashLine));
    for (int i = 0; i <= n; ++i) {
        const double l = i < n ? chart.columns[std::size_t(i)].limit : std::nan("");
        if (!std::isfinite(l)) {
            if (limit.size() > 1) p.drawPolyline(limit);
            limit.clear();
            continue;
        }
        const double y = yOf(l);
        limit << QPointF(plot.left() + i * step, y) << QPointF(plot.left() + (i + 1) * step, y);
    }
    p.restore();
}

void DrawPageTexts(QPainter& p, const Report& r, const QFont& font, double width, double height, int page,
                   int pageCount, const std::string& date, const std::string& time) {
    p.setFont(font);
    const QRectF band(0, 0, width, height);
    const int align[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 3; ++i) {
        if (r.pageText[i].isEmpty()) continue;
        std::string t = report::ExpandPageText(ToLatin1(r.pageText[i]), date, time, page + 1, pageCount);
        p.drawText(band, align[i] | Qt::AlignTop, Latin1(t));
    }
}

// Paints every page; 0 on success.
int Render(const Report& r, QPrinter& printer) {
    QPainter p;
    if (!p.begin(&printer)) return Fail("the output could not be opened");
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const double width = paint.width();
    const QFont pageFont = MakeFont({QStringLiteral("Arial"), kPageTextPoints, false, false}, &printer);
    const QFontMetricsF pfm(pageFont, &printer);
    const double bandHeight = pfm.lineSpacing();
    const double bodyTop = bandHeight * 2;
    const double bodyHeight = paint.height() - bodyTop;

    const Laid laid = LayOut(r, &printer, width, bodyHeight);
    // The page count must be known before the first page text is drawn.
    const report::Pagination pages = report::Paginate(laid.boxes, bodyHeight);
    const std::string date = DateStr(), time = TimeStr();

    int page = 0;
    auto startPage = [&] {
        DrawPageTexts(p, r, pageFont, width, bandHeight, page, pages.pageCount, date, time);
        p.setPen(QPen(Qt::black, printer.resolution() / 144.0));
        p.drawLine(QPointF(0, bandHeight * 1.4), QPointF(width, bandHeight * 1.4));
    };
    startPage();
    for (std::size_t i = 0; i < laid.pieces.size(); ++i) {
        while (pages.boxes[i].page > page) {
            if (!printer.newPage()) return Fail("the output could not take another page");
            ++page;
            startPage();
        }
        const Laid::Piece& piece = laid.pieces[i];
        const double top = bodyTop + pages.boxes[i].top;
        if (piece.layout) {
            p.setPen(Qt::black);
            piece.layout->lineAt(piece.line).draw(&p, QPointF(0, top));
        } else if (piece.image) {
            p.drawImage(QRectF(QPointF(0, top), piece.size), *piece.image);
        } else if (piece.chart) {
            DrawChart(p, *piece.chart, QRectF(QPointF(0, top), piece.size), &printer);
        }
    }
    if (!p.end()) return Fail("the output could not be finished");
    if (printer.printerState() == QPrinter::Error) return Fail("the output failed");
    return 0;
}

// A PDF written to the end: it begins with the PDF signature and its last bytes hold the
// end-of-file mark, which a full disk or a failed write leaves out.
bool PdfComplete(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16) return false;
    if (f.read(5) != "%PDF-") return false;
    const qint64 tail = std::min<qint64>(f.size(), 1024);
    f.seek(f.size() - tail);
    return f.read(tail).contains("%%EOF");
}

QPageLayout LayoutFor(const std::string& name, bool toFile) {
    QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    if (Chosen().name == name && Chosen().layout.isValid()) {
        layout = Chosen().layout;
    } else if (!toFile) {
        QPrinterInfo info = QPrinterInfo::printerInfo(Latin1(name));
        if (!info.isNull() && info.defaultPageSize().isValid()) layout.setPageSize(info.defaultPageSize());
    }
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm));
    return layout;
}

} // namespace

int NIReport_New(int* report) {
    if (!report || !QCoreApplication::instance()) return -1;
    Registry& reg = Reg();
    int h = reg.next++;
    reg.reports[h] = std::make_unique<Report>();
    *report = h;
    return 0;
}

int NIReport_SetReportAttribute(int report, int attr, std::string_view text) {
    Report* r = Find(report);
    if (!r || attr < REPORT_PAGE_TEXT_LEFT || attr > REPORT_PAGE_TEXT_RIGHT) return -1;
    r->pageText[attr - REPORT_PAGE_TEXT_LEFT] = Latin1(text);
    return 0;
}

int NIReport_SetTextAttribute(int report, int attr, std::string_view value) {
    Report* r = Find(report);
    if (!r || attr != REPORT_TEXT_TYPEFACE) return -1;
    r->style.typeface = Latin1(value);
    return 0;
}

int NIReport_SetTextAttribute(int report, int attr, double value) {
    Report* r = Find(report);
    if (!r || attr != REPORT_TEXT_SIZE || !(value > 0)) return -1;
    r->style.size = value;
    return 0;
}

int NIReport_SetTextAttribute(int report, int attr, int value) {
    Report* r = Find(report);
    if (!r) return -1;
    switch (attr) {
    case REPORT_TEXT_BOLD:
        r->style.bold = value != 0;
        return 0;
    case REPORT_TEXT_ITALIC:
        r->style.italic = value != 0;
        return 0;
    case REPORT_TEXT_SIZE:
        return NIReport_SetTextAttribute(report, attr, double(value));
    default:
        return -1;
    }
}

int NIReport_AppendLine(int report, std::string_view text) {
    Report* r = Find(report);
    if (!r) return -1;
    r->items.push_back({Item::Line, Latin1(text), r->style, {}});
    return 0;
}

int NIReport_NewLine(int report) {
    return NIReport_AppendLine(report, {});
}

int NIReport_NewPage(int report) {
    Report* r = Find(report);
    if (!r) return -1;
    r->items.push_back({Item::PageBreak, {}, r->style, {}});
    return 0;
}

int NIReport_AppendFile(int report, std::string_view path) {
    Report* r = Find(report);
    if (!r) return -1;
    QFile f(Latin1(path));
    if (!f.open(QIODevice::ReadOnly)) return -2;
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) return -2;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        qsizetype len = end - start;
        if (len > 0 && all[end - 1] == '\r') --len;
        r->items.push_back({Item::Line, QString::fromLatin1(all.constData() + start, len), r->style, {}});
        start = end + 1;
    }
    return 0;
}

int NIReport_AppendImageFile(int report, std::string_view path, std::string_view caption) {
    Report* r = Find(report);
    if (!r) return -1;
    QImage image(Latin1(path));
    if (image.isNull()) return -2;
    r->items.push_back({Item::Picture, Latin1(caption), r->style, std::move(image)});
    return 0;
}

int NIReport_AppendRangeChart(int report, const std::vector<ReportChartColumn>& columns,
                              std::string_view yLabel, std::string_view xLabel, double heightMm,
                              const std::vector<ReportChartMark>& marks, bool fromZero) {
    Report* r = Find(report);
    if (!r || !(heightMm > 0)) return -1;
    Item item{Item::Chart, Latin1(xLabel), r->style, {}};
    item.columns = columns;
    item.marks = marks;
    item.yLabel = Latin1(yLabel);
    item.heightMm = heightMm;
    item.fromZero = fromZero;
    r->items.push_back(std::move(item));
    return 0;
}

int NIReport_NewTempFile(int report, std::string_view suffix, std::string* path) {
    Report* r = Find(report);
    if (!r || !path) return -1;
    QTemporaryFile t(QDir::tempPath() + QStringLiteral("/kx-report-XXXXXX") + Latin1(suffix));
    t.setAutoRemove(false);
    if (!t.open()) return -2;
    const QString name = t.fileName();
    t.close();
    r->tempFiles.push_back(name);
    *path = ToLatin1(name);
    return 0;
}

int NIReport_Print(int report, std::string_view printerName, int) {
    Reg().lastPrintError.clear();
    Report* r = Find(report);
    if (!r) return Fail("no such report");
    const std::string name(printerName);
    if (name.empty()) return Fail("no printer");
    const bool toFile = name.find('/') != std::string::npos;

    // Output to a printer goes through a PDF of our own, handed to CUPS, so that a refused job
    // is known (Qt's own CUPS path does not say).
    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/kx-print-XXXXXX.pdf"));
    if (!toFile) {
        if (!spool.open()) return Fail("no room for the print file");
        spool.close();
    }
    const QString out = toFile ? Latin1(name) : spool.fileName();

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    printer.setDocName(QStringLiteral("KALORIX Monitoring"));
    printer.setCreator(QStringLiteral("KALORIX Monitoring"));
    printer.setPageLayout(LayoutFor(name, toFile));
    if (Render(*r, printer) != 0) return -1;
    if (!PdfComplete(out)) return Fail("the PDF file was not written completely: " + ToLatin1(out));
    if (toFile) return 0;

    int numOptions = 0;
    cups_option_t* options = nullptr;
    if (Chosen().name == name && Chosen().copies > 1)
        numOptions = cupsAddOption("copies", std::to_string(Chosen().copies).c_str(), numOptions, &options);
    const int job = cupsPrintFile(name.c_str(), QFile::encodeName(out).constData(), "KALORIX Monitoring",
                                  numOptions, options);
    cupsFreeOptions(numOptions, options);
    if (job <= 0) return Fail("the printer refused the job: " + std::string(cupsLastErrorString()));
    return 0;
}

std::string NIReport_LastPrintError() {
    return Reg().lastPrintError;
}

int NIReport_Discard(int report) {
    auto it = Reg().reports.find(report);
    if (it == Reg().reports.end()) return -1;
    for (const QString& f : it->second->tempFiles)
        QFile::remove(f);
    Reg().reports.erase(it);
    return 0;
}

int NIReport_OpenCount() {
    return int(Reg().reports.size());
}

int PrinterSelectPopup(std::string* printer) {
    std::string chosen;
    if (CurrentDialogHost().printSelect(&chosen) <= 0 || chosen.empty()) return 0;
    *printer = chosen;
    return 1;
}

namespace {

struct PrintDialogAnswer {
    bool pending = false;
    std::string printer;
    bool accept = false;
    std::string pdfFile;
};

PrintDialogAnswer& NextAnswer() {
    static PrintDialogAnswer a;
    return a;
}

// Picks the entry of the dialog's printer list and presses Print or Cancel.
void AnswerDialog(QPrintDialog& dlg, const PrintDialogAnswer& a) {
    const QString want = Latin1(a.printer);
    for (QComboBox* list : dlg.findChildren<QComboBox*>()) {
        int index = -1;
        for (int i = 0; i < list->count() && index < 0; ++i) {
            const QString item = list->itemText(i);
            if (a.pdfFile.empty()
                    ? item == want
                    : item.contains(QStringLiteral("PDF")) && item.contains(QStringLiteral("File")))
                index = i;
        }
        if (index < 0 || (a.printer.empty() && a.pdfFile.empty())) continue;
        list->setCurrentIndex(index);
        break;
    }
    if (!a.pdfFile.empty())
        for (QLineEdit* e : dlg.findChildren<QLineEdit*>())
            if (e->objectName() == QStringLiteral("filename")) e->setText(Latin1(a.pdfFile));
    if (a.accept)
        dlg.accept();
    else
        dlg.reject();
}

} // namespace

namespace testing {
void AnswerNextPrintDialog(std::string printer, bool accept, std::string pdfFile) {
    NextAnswer() = {true, std::move(printer), accept, std::move(pdfFile)};
}
} // namespace testing

int DialogHost::printSelect(std::string* printer) {
    QPrinter qp(QPrinter::HighResolution);
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    QPrintDialog dlg(&qp, parent);
    // The report is laid out whole; a page range or selection would be ignored, so none is offered.
    dlg.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (NextAnswer().pending) {
        const PrintDialogAnswer a = NextAnswer();
        NextAnswer().pending = false;
        QTimer::singleShot(0, &dlg, [&dlg, a] { AnswerDialog(dlg, a); });
    }
    if (dlg.exec() != QDialog::Accepted) return 0;
    std::string name = qp.outputFileName().isEmpty()
                           ? ToLatin1(qp.printerName())
                           : ToLatin1(QFileInfo(qp.outputFileName()).absoluteFilePath());
    if (name.empty()) return 0;
    Chosen() = {name, qp.pageLayout(), std::max(1, qp.copyCount())};
    *printer = name;
    return 1;
}

int SavePanelDisplayToFile(int panel, int top, int left, int height, int width, std::string_view path) {
    detail::PanelRec* p = detail::FindPanel(panel);
    if (!p || !p->widget) return -1;
    detail::FlushStaleFields(); // the figures and colours as they stand now
    QWidget* w = p->widget;
    // A panel on a view that was never shown has never been laid out (its tabs and charts have
    // no size yet): its hidden views are shown for the moment of the picture. Nothing is painted
    // on screen meanwhile, as the event loop does not run.
    std::vector<QWidget*> hidden;
    for (QWidget* a = w; a && !a->isWindow(); a = a->parentWidget())
        if (a->isHidden()) hidden.push_back(a);
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it)
        (*it)->setVisible(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect area(left, top, width < 0 ? w->width() - left : width,
                     height < 0 ? w->height() - top : height);
    const QPixmap pm = w->grab(area);
    for (QWidget* a : hidden)
        a->setVisible(false);
    if (pm.isNull()) return -2;
    const QString file = Latin1(path);
    const char* format = file.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive) ? "BMP" : "PNG";
    return pm.save(file, format) ? 0 : -3;
}

} // namespace rte
