// The dialog host: real Qt dialogs for the program, a scripted host for tests.
#include "engine/Dialogs.h"
#include "engine/Engine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>
#include <vector>

namespace rte {
namespace {

// The length is passed along because a string_view need not end in a zero byte. The result is a
// copy, so it may outlive the view.
QString Utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Paths go to and come from the file system in its own encoding, whatever characters they hold.
QString FromPath(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
}
// Separators are turned to the platform's own before encoding, so the string handed to the program
// has native form. FromPath is the way back.
std::string ToPath(const QString& path) {
    return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

// Where a dialog opens: the directory itself, the directory of an existing file, or else the
// program's directory (a remembered file that is gone says nothing about where to look).
QString StartDirectory(std::string_view remembered) {
    // For an existing file such as /data/run.txt the dialog opens in /data. GetProjectDir is asked
    // only when neither test holds.
    QFileInfo fi(FromPath(remembered));
    if (!remembered.empty() && fi.isDir()) return fi.absoluteFilePath();
    if (!remembered.empty() && fi.isFile()) return fi.absolutePath();
    std::string programDir;
    GetProjectDir(&programDir);
    return FromPath(programDir);
}

// The modal widget comes first: a message raised while a file dialog is running must belong to
// that dialog, not to the window behind it. The result may be null when no window is active, and
// the dialog then has no parent.
QWidget* ActiveParent() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    return w;
}

// The extensions a file dialog is restricted to: those its type list names as "*.ext" (patterns
// separated by ';'), when it is restricted at all. None for "", "*" or "*.*".
std::vector<std::string> RestrictedExtensions(const FileSelectRequest& r) {
    // An empty result means "no restriction" to FitExtension and RestrictedFileDialog alike. With
    // the restriction on, "*.seq; *.txt" gives seq and txt, in list order. The order matters,
    // since the first entry is the one appended to a bare name.
    std::vector<std::string> out;
    if (!r.restrictExtension) return out;
    std::string_view types = r.fileTypeList;
    while (!types.empty()) {
        const std::size_t end = types.find(';');
        std::string_view pattern = types.substr(0, end);
        // After the last pattern there is no ';', so the rest becomes empty and ends the loop. The
        // views point into r.fileTypeList; only the extensions kept are copied.
        types = end == std::string_view::npos ? std::string_view() : types.substr(end + 1);
        while (!pattern.empty() && pattern.front() == ' ')
            pattern.remove_prefix(1);
        while (!pattern.empty() && pattern.back() == ' ')
            pattern.remove_suffix(1);
        // At least one character must follow "*.", so a lone "*" or "*." is skipped without
        // lifting the restriction made by other patterns.
        if (pattern.size() < 3 || pattern.substr(0, 2) != "*.") continue;
        const std::string_view ext = pattern.substr(2);
        // One open pattern frees the whole list: "*.seq;*.*" returns nothing, even though seq was
        // already collected.
        if (ext.find_first_of("*?./\\") != std::string_view::npos) return {}; // "*.*": anything goes
        out.emplace_back(ext);
    }
    return out;
}

// Only A to Z are folded, independent of the locale; other bytes must match exactly. The size test
// has to come first because std::equal reads as many characters of b as a has.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Only Appended means that the path was changed. Fits and Refused leave it as it was.
enum class ExtensionFit { Fits, Appended, Refused };

// A name without any dot gets the first extension appended (as the dialog's own default suffix
// does); a name with another extension is refused. Letter case does not count.
ExtensionFit FitExtension(const std::vector<std::string>& allowed, std::string* path) {
    if (allowed.empty()) return ExtensionFit::Fits;
    const std::size_t slash = path->find_last_of('/');
    // Only the part after the last slash is searched, so a dot in a directory name does not count:
    // /a.b/run with txt allowed becomes /a.b/run.txt.
    const std::string_view name = std::string_view(*path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        // A path that ends in a slash names no file, and appending to it would make a file called
        // just ".txt".
        if (name.empty()) return ExtensionFit::Refused;
        *path += '.';
        *path += allowed.front();
        // The view in name may dangle once the path has grown, so nothing may read it after the
        // append.
        return ExtensionFit::Appended;
    }
    // Only the text after the last dot counts: with txt allowed, run.v2 has the extension v2 and
    // is refused, and so is "run." with its empty one.
    const std::string_view ext = name.substr(dot + 1);
    for (const std::string& a : allowed)
        if (SameIgnoringCase(ext, a)) return ExtensionFit::Fits;
    return ExtensionFit::Refused;
}

// Used both by the dialog and by FileSelectPopup, so a refusal reads the same in either place. It
// quotes the type list as the caller wrote it.
std::string WrongExtensionText(std::string_view path, const FileSelectRequest& r) {
    std::string text = "The file\n";
    text += path;
    text += "\nis not of the type ";
    text += r.fileTypeList;
    text += ", the only type that can be chosen here.\nPlease choose a file of that type.";
    return text;
}

// The program's file dialog: refuses a typed name of another type than its filter allows, and
// stays open for another choice.
class RestrictedFileDialog : public QFileDialog {
  public:
    // The request is copied and its extensions are worked out once, so accept() does not depend on
    // the caller's object.
    RestrictedFileDialog(QWidget* parent, const FileSelectRequest& r)
        : QFileDialog(parent, Utf8(r.title)), request_(r), allowed_(RestrictedExtensions(r)) {}

    void accept() override {
        const QStringList files = selectedFiles();
        // A directory typed or chosen is opened by the dialog, not taken.
        if (!allowed_.empty() && !files.isEmpty() && !QFileInfo(files.front()).isDir()) {
            // The check works on a local copy, so an extension appended here does not reach the
            // dialog. Only a refusal has an effect: returning without the base accept() keeps the
            // dialog open.
            std::string path = ToPath(files.front());
            if (FitExtension(allowed_, &path) == ExtensionFit::Refused) {
                MessagePopup("ATTENTION!", WrongExtensionText(path, request_));
                return;
            }
        }
        QFileDialog::accept();
    }

  private:
    FileSelectRequest request_;
    std::vector<std::string> allowed_;
};

// Each method builds its dialog as a local, runs it with exec() and so blocks until the user is
// done. The host keeps no state between calls.
class QtDialogHost : public DialogHost {
  public:
    void message(std::string_view title, std::string_view text) override {
        QMessageBox box(QMessageBox::NoIcon, Utf8(title), Utf8(text), QMessageBox::Ok, ActiveParent());
        // The icon hangs on the exact title text, case and exclamation mark included. Any other
        // title gets the information icon.
        box.setIcon(title == "ATTENTION!" ? QMessageBox::Warning
                    : title == "ERROR"    ? QMessageBox::Critical
                                          : QMessageBox::Information);
        box.exec();
    }
    bool confirm(std::string_view title, std::string_view text) override {
        QMessageBox box(QMessageBox::Question, Utf8(title), Utf8(text), QMessageBox::Yes | QMessageBox::No,
                        ActiveParent());
        // Enter on an untouched box thus answers No, and any result other than Yes counts as no.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    std::string prompt(std::string_view title, std::string_view message, int maxLength) override {
        QInputDialog dlg(ActiveParent());
        dlg.setWindowTitle(Utf8(title));
        dlg.setLabelText(Utf8(message));
        dlg.setInputMode(QInputDialog::TextInput);
        dlg.setOption(QInputDialog::NoButtons, false);
        // The limit goes on the line edit inside the dialog, if one is found, so that the user
        // cannot type past it.
        if (auto* e = dlg.findChild<QLineEdit*>()) e->setMaxLength(maxLength);
        dlg.exec();
        // The answer counts however the prompt is closed.
        std::string answer = dlg.textValue().toLatin1().toStdString();
        // Latin-1 has one byte per character, so the size in bytes can be compared with a limit in
        // characters.
        if (int(answer.size()) > maxLength) answer.resize(size_t(maxLength));
        return answer;
    }
    int fileSelect(const FileSelectRequest& r, std::string* path) override {
        RestrictedFileDialog dlg(ActiveParent(), r);
        // With Qt's own dialog the confirm button leads to the accept() override, where the type
        // check sits.
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.setDirectory(StartDirectory(r.defaultDirectory));
        // A spec with a wildcard, such as *.txt, is a pattern and not a name to preselect;
        // run1.txt would be preselected.
        if (!r.defaultFileSpec.empty() && r.defaultFileSpec.find('*') == std::string::npos)
            dlg.selectFile(Utf8(r.defaultFileSpec));
        QString types = Utf8(r.fileTypeList);
        if (!types.isEmpty()) dlg.setNameFilter(types);
        dlg.setAcceptMode(r.buttonLabel == VAL_SAVE_BUTTON ? QFileDialog::AcceptSave
                                                           : QFileDialog::AcceptOpen);
        // AnyFile lets the user type a name that does not exist yet, which the return value below
        // reports as a new file.
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::ReadOnly, !r.allowMakeDirectory);
        // Saving over an existing file asks first; choosing a name for something else does not.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, r.buttonLabel != VAL_SAVE_BUTTON);
        // For "*.seq;*.txt" mid(2) leaves "seq;*.txt" and section() takes "seq", the same
        // extension FitExtension would append.
        if (r.restrictExtension && types.startsWith("*."))
            dlg.setDefaultSuffix(types.mid(2).section(';', 0, 0));
        // On cancel *path is left untouched.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return VAL_NO_FILE_SELECTED;
        QString chosen = dlg.selectedFiles().front();
        *path = ToPath(chosen);
        return QFileInfo::exists(chosen) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
    }
    int dirSelect(std::string_view defaultDirectory, std::string_view title, bool allowMakeDirectory,
                  std::string* path) override {
        QFileDialog dlg(ActiveParent(), Utf8(title));
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        dlg.setOption(QFileDialog::ReadOnly, !allowMakeDirectory);
        QString dir = FromPath(defaultDirectory);
        // A directory that does not exist is ignored, and the dialog opens where it would by
        // default.
        if (QFileInfo(dir).isDir()) dlg.setDirectory(dir);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return 0;
        *path = ToPath(dlg.selectedFiles().front());
        return 1;
    }
};

QtDialogHost gQtHost;
// Never null, since SetDialogHost turns null into the Qt host; the functions below therefore call
// through it unchecked.
DialogHost* gHost = &gQtHost;

} // namespace

// The host is borrowed, not owned: it must live until another one is set. Passing null brings the
// Qt dialogs back.
void SetDialogHost(DialogHost* host) {
    gHost = host ? host : &gQtHost;
}
DialogHost& CurrentDialogHost() {
    return *gHost;
}

void MessagePopup(std::string_view title, std::string_view text) {
    gHost->message(title, text);
}

int ConfirmPopup(std::string_view title, std::string_view text) {
    return gHost->confirm(title, text) ? 1 : 0;
}

// Returns 0 whatever happens, so a caller learns of a missing answer only from an empty string.
int PromptPopup(std::string_view title, std::string_view message, std::string* answer, int maxLength) {
    *answer = gHost->prompt(title, message, maxLength);
    // A host may ignore the limit, as the scripted one does, so the answer is cut here as well:
    // "hello" with a limit of 3 becomes "hel". The max() keeps a negative limit from turning into
    // a huge size.
    if (int(answer->size()) > maxLength) answer->resize(size_t(std::max(0, maxLength)));
    return 0;
}

int FileSelectPopup(std::string_view defaultDirectory, std::string_view defaultFileSpec,
                    std::string_view fileTypeList, std::string_view title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel, int allowMakeDirectory,
                    std::string* path) {
    // The request is built once, so each repeated asking starts from the same defaults.
    FileSelectRequest r;
    r.defaultDirectory = std::string(defaultDirectory);
    r.defaultFileSpec = std::string(defaultFileSpec);
    r.fileTypeList = std::string(fileTypeList);
    r.title = std::string(title);
    r.buttonLabel = buttonLabel;
    r.restrictDirectory = restrictDirectory != 0;
    r.restrictExtension = restrictExtension != 0;
    r.allowCancel = allowCancel != 0;
    r.allowMakeDirectory = allowMakeDirectory != 0;
    // Whatever the host gives, a restricted dialog yields only files of its type: a name without
    // an extension gets it, one with another is refused and the dialog asked again.
    const std::vector<std::string> allowed = RestrictedExtensions(r);
    for (;;) {
        std::string chosen;
        int result = gHost->fileSelect(r, &chosen);
        // No choice was made: the host's code is passed on and the caller's *path stays as it was.
        if (result <= 0) return result;
        const ExtensionFit fit = FitExtension(allowed, &chosen);
        if (fit == ExtensionFit::Refused) {
            gHost->message("ATTENTION!", WrongExtensionText(chosen, r));
            // Asking again calls the host afresh. A scripted host uses up one more of its queued
            // answers for each refusal.
            continue;
        }
        // The host judged the name without its extension. "run" may be new while run.txt is there
        // already, so existence is looked up again for the completed name.
        if (fit == ExtensionFit::Appended)
            result = QFileInfo::exists(FromPath(chosen)) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
        *path = chosen;
        return result;
    }
}

int DirSelectPopup(std::string_view defaultDirectory, std::string_view title, int, int allowMakeDirectory,
                   std::string* path) {
    // The host writes to a local, so the caller's *path changes only on success.
    std::string chosen;
    int r = gHost->dirSelect(defaultDirectory, title, allowMakeDirectory != 0, &chosen);
    if (r > 0) *path = chosen;
    return r > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------

void ScriptedDialogHost::message(std::string_view title, std::string_view text) {
    // The scripted host logs each dialog in shown, in the order of the calls, and shows nothing on
    // screen.
    shown.push_back({"message", std::string(title), std::string(text)});
}

bool ScriptedDialogHost::confirm(std::string_view title, std::string_view text) {
    shown.push_back({"confirm", std::string(title), std::string(text)});
    // With no answer queued the reply is no. Otherwise answers are used up from the front, one per
    // call.
    if (confirmAnswers.empty()) return false;
    bool a = confirmAnswers.front();
    confirmAnswers.pop_front();
    return a;
}

std::string ScriptedDialogHost::prompt(std::string_view title, std::string_view message, int) {
    shown.push_back({"prompt", std::string(title), std::string(message)});
    if (promptAnswers.empty()) return {};
    std::string a = promptAnswers.front();
    promptAnswers.pop_front();
    return a;
}

int ScriptedDialogHost::fileSelect(const FileSelectRequest& request, std::string* path) {
    // Logged before the answer is looked up, so a call without a queued answer leaves a record
    // too. The default file spec stands in the text place, and the whole request is kept in
    // fileRequests.
    shown.push_back({"file", request.title, request.defaultFileSpec});
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return VAL_NO_FILE_SELECTED;
    FileAnswer a = fileAnswers.front();
    fileAnswers.pop_front();
    // The path is handed over only with a positive result, so a queued cancel leaves *path alone.
    if (a.result > 0) *path = a.path;
    return a.result;
}

int ScriptedDialogHost::dirSelect(std::string_view, std::string_view title, bool, std::string* path) {
    shown.push_back({"dir", std::string(title), {}});
    if (dirAnswers.empty()) return 0;
    std::string a = dirAnswers.front();
    dirAnswers.pop_front();
    // An empty queued string plays a cancel: it is used up, but gives 0 like an empty queue.
    if (a.empty()) return 0;
    *path = a;
    return 1;
}

// Works like dirSelect: an empty queue or an empty string means that nothing was chosen, and
// *printer is then left unchanged.
int ScriptedDialogHost::printSelect(std::string* printer) {
    shown.push_back({"print", {}, {}});
    if (printAnswers.empty()) return 0;
    std::string a = printAnswers.front();
    printAnswers.pop_front();
    if (a.empty()) return 0;
    *printer = a;
    return 1;
}

// Title and text must both match exactly. The kind of dialog is not compared, so a message and a
// confirm with the same wording count as two.
int ScriptedDialogHost::count(std::string_view title, std::string_view text) const {
    int n = 0;
    for (const auto& s : shown)
        if (s.title == title && s.text == text) ++n;
    return n;
}

} // namespace rte
