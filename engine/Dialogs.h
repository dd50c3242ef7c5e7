// Every modal dialog of the program goes through one replaceable host: real Qt dialogs in the
// program, a scripted host in tests that records what was asked and gives scripted answers.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace rte {

struct FileSelectRequest {
    std::string defaultDirectory;
    std::string defaultFileSpec;
    std::string fileTypeList;
    std::string title;
    int buttonLabel = 0;
    bool restrictDirectory = false;
    bool restrictExtension = false;
    bool allowCancel = true;
    bool allowMakeDirectory = true;
};

class DialogHost {
  public:
    virtual ~DialogHost() = default;
    virtual void message(std::string_view title, std::string_view text) = 0;
    // true for yes.
    virtual bool confirm(std::string_view title, std::string_view text) = 0;
    // The answer is taken however the prompt is closed.
    virtual std::string prompt(std::string_view title, std::string_view message, int maxLength) = 0;
    // Returns a FileSelectResult and the chosen path.
    virtual int fileSelect(const FileSelectRequest& request, std::string* path) = 0;
    // Returns 1 and the chosen directory, or 0 when cancelled.
    virtual int dirSelect(std::string_view defaultDirectory, std::string_view title, bool allowMakeDirectory,
                          std::string* path) = 0;
    // The print dialog: 1 and the chosen printer's name (a PDF file's path for output to a file),
    // or 0 when cancelled. The default is the real Qt print dialog.
    virtual int printSelect(std::string* printer);
};

// Installs a host (nullptr restores the real dialogs). The caller keeps ownership.
void SetDialogHost(DialogHost* host);
DialogHost& CurrentDialogHost();

// A host for tests: every dialog is recorded in order; answers come from queues. An empty
// queue answers "no", an empty text, or "cancelled".
class ScriptedDialogHost : public DialogHost {
  public:
    struct Shown {
        std::string kind; // "message", "confirm", "prompt", "file", "dir", "print"
        std::string title;
        std::string text;
    };
    std::vector<Shown> shown;
    std::deque<bool> confirmAnswers;
    std::deque<std::string> promptAnswers;
    struct FileAnswer {
        int result;
        std::string path;
    };
    std::deque<FileAnswer> fileAnswers;
    std::deque<std::string> dirAnswers;   // an empty text answers "cancelled"
    std::deque<std::string> printAnswers; // a printer's name or a PDF path; an empty text answers "cancelled"
    std::vector<FileSelectRequest> fileRequests;

    void message(std::string_view title, std::string_view text) override;
    bool confirm(std::string_view title, std::string_view text) override;
    std::string prompt(std::string_view title, std::string_view message, int maxLength) override;
    int fileSelect(const FileSelectRequest& request, std::string* path) override;
    int dirSelect(std::string_view defaultDirectory, std::string_view title, bool allowMakeDirectory,
                  std::string* path) override;
    int printSelect(std::string* printer) override;

    // Number of dialogs with this title and text.
    int count(std::string_view title, std::string_view text) const;
};

// Installs a scripted host for the lifetime of the object.
class ScopedDialogHost {
  public:
    explicit ScopedDialogHost(DialogHost& host) { SetDialogHost(&host); }
    ~ScopedDialogHost() { SetDialogHost(nullptr); }
    ScopedDialogHost(const ScopedDialogHost&) = delete;
    ScopedDialogHost& operator=(const ScopedDialogHost&) = delete;
};

} // namespace rte
