// The words on the screens: the status texts of the sensors' display panels and of the connection
// test stand whole in their boxes, in the real panel files and fonts, and link errors are told in
// words a person understands, with the link's own text beside them.
#include "tests/common/AppFixture.h"

#include "com232/Links.h"
#include "com232/Transport.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace ui;
namespace t = rte::testing;

class StatusTextsTest : public kxtest::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(Start(), 0);
    }
    // Every text stands whole in the box: the pixels it takes are within the box's room.
    void ExpectFit(int panel, int control, const std::vector<std::string>& texts) {
        const int room = t::TextRoom(panel, control);
        ASSERT_GT(room, 0);
        for (const std::string& text : texts)
            EXPECT_LE(t::TextWidth(panel, control, text), room)
                << '"' << text << "\" in " << room << " pixels";
    }
};

// The texts the link watch, the sessions, the link layer and the output files put into a sensor's
// status boxes (a line-check answer is the sensor's own and may be longer), on the panels of the
// views of 4 and of 8 sensors. "CONNECTION FAILURE" used to show as "CONNECTION FAILUR".
TEST_F(StatusTextsTest, FixedStatusTextsStandWholeInTheSensorsStatusBoxes) {
    const std::vector<std::string> texts = {
        "TRY",           "CONNECTION FAILURE", "Sensor is Disconnected", "SILENT: NO FRAMES",
        "RETRY IN 30 s", "FILE RECREATED",     "NOT SAVED: 999999",      "KALORIX SIM 8 V1.0"};
    for (int n : SensorNumbers()) {
        SCOPED_TRACE("sensor " + std::to_string(n));
        ExpectFit(Panels().PAGEPC4[std::size_t(n - 1)], PAGEPC4_STATUS, texts);
        ExpectFit(Panels().PAGEPC8[std::size_t(n - 1)], PAGEPC8_STATUS, texts);
    }
}

// Every text of the link layer stands whole in the connection dialog's status box, and every
// meaning under it (as a sentence) in its line.
TEST_F(StatusTextsTest, LinkTextsAndTheirMeaningsStandWholeInTheConnectionDialog) {
    std::vector<std::string> texts = {"TRY", "TIMEOUT"},
                             meanings = {"The sensor did not answer the line check."};
    auto sentence = [](std::string_view phrase) {
        std::string s(phrase);
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
        return s + '.';
    };
    for (int code = -100; code <= -1; ++code) {
        texts.emplace_back(com232::Rs232ErrorText(code));
        texts.emplace_back(com232::TcpErrorText(code));
        meanings.push_back(sentence(com232::Rs232ErrorMeaning(code)));
        meanings.push_back(sentence(com232::TcpErrorMeaning(code)));
    }
    ExpectFit(Panels().COMCONFP, COMCONFP_STATUS, texts);
    ExpectFit(Panels().COMCONFP, COMCONFP_STATUSHINT, meanings);
}

} // namespace
