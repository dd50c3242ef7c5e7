// A program directory of its own for each test: the real panel files copied into a fresh
// temporary directory, a scripted dialog host, and the program's state from zero.
#pragma once

#include "app/AppState.h"
#include "app/WinMain.h"
#include "app/engine/Clock.h"
#include "app/engine/Dialogs.h"
#include "app/engine/Engine.h"
#include "app/engine/TestSupport.h"
#include "ui/PanelIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kxtest {

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::filesystem::path MakeTempDir(const std::string& tag) {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("kx-" + tag + "-XXXXXX")).string();
    char* made = mkdtemp(tmpl.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

class AppTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    rte::ScriptedDialogHost dialogs;
    rte::FakeClock clock;

    void SetUp() override {
        dir = MakeTempDir("app");
        ASSERT_FALSE(dir.empty());
        for (const auto& e : std::filesystem::directory_iterator(KX_PANEL_DIR))
            if (e.path().extension() == ".uir") std::filesystem::copy_file(e.path(), dir / e.path().filename());
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        rte::SetProjectDir(dir.string());
        ResetAppState();
        rte::SetDialogHost(&dialogs);
    }

    void TearDown() override {
        rte::CloseEngine();
        rte::SetDialogHost(nullptr);
        rte::SetClock(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Starts the program in the test's directory; 0 on success.
    int Start() {
        int r = core::StartUp(0, nullptr);
        rte::testing::ProcessPending();
        return r;
    }

    AppState& s() { return app(); }
};

} // namespace kxtest
