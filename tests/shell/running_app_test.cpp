/*
 * Tests, on a private Xvfb display, how the launcher finds the window of a running copy of a
 * business application through the shared application map, and how it hands extra text over to
 * that window. WriteAppMap fills the map before a lookup. The fixture skips every test when no
 * Xvfb server is available, and removes the map after each test. Records in the map are separated
 * by '|', and their fields, code then user then window id, by ';'.
 */
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/shared_maps.h"
#include "platform/code_page.h"
#include "platform/shared_memory.h"
#include "shell/launcher/running_app.h"
#include "tests/common/test_environment.h"
#include "tests/common/xcb_client.h"

namespace portlex {
namespace {

// A business application's window on the private display, on a connection of its own, so
// the messages sent to it can be read back.
class ReceiverWindow {
  public:
    // The flush sends the create request at once instead of leaving it in the connection's buffer,
    // so the window exists before its id goes into the map or is used as a message target.
    explicit ReceiverWindow(const QString& display) {
        connection_ = xcb_connect(display.toUtf8().constData(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_flush(connection_);
        test::WaitForServer(connection_);
    }
    ~ReceiverWindow() { xcb_disconnect(connection_); }

    platform::WindowId id() const { return window_; }

    // Waits for the next client message sent to the window.
    xcb_client_message_event_t NextMessage() {
        // The top bit of response_type marks an event that another client sent with SendEvent, so
        // it is masked off with 0x7f before comparing. Other events are skipped. A null event,
        // which xcb returns when the connection fails, ends the wait with an all-zero message.
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                xcb_wait_for_event(connection_), &std::free);
            if (!event) return {};
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                return *reinterpret_cast<xcb_client_message_event_t*>(event.get());
        }
    }

    // Asks the server for the name behind the atom, so the test sees exactly the text the sender
    // interned; a failed reply gives an empty array.
    QByteArray AtomName(xcb_atom_t atom) {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
            xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr),
            &std::free);
        return reply ? QByteArray(xcb_get_atom_name_name(reply.get()),
                                  xcb_get_atom_name_name_length(reply.get()))
                     : QByteArray();
    }

  private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
};

// The whole block is zeroed first so records from an earlier write leave no tail after the new
// text, which starts at kMapTextOffset.
void WriteAppMap(const QByteArray& text) {
    platform::SharedMemoryBlock block;
    ASSERT_EQ(block.Open(QString::fromLatin1(kAppMapName), kAppMapSize),
              platform::SharedMemoryBlock::OpenResult::Ok);
    std::memset(block.data(), 0, kAppMapSize);
    std::memcpy(block.data() + kMapTextOffset, text.constData(), text.size());
}

class RunningAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = test::SharedXvfb();
        if (xvfb_ == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    }
    // The block is removed after each test so the next one starts without records.
    void TearDown() override {
        platform::SharedMemoryBlock::Remove(QString::fromLatin1(kAppMapName));
    }
    const test::XvfbServer* xvfb_ = nullptr;
};

TEST_F(RunningAppTest, FindsTheLiveWindowOfTheUsersCopy) {
    ReceiverWindow app(xvfb_->display());
    const QByteArray live = QByteArray::number(app.id());
    // All three records carry code 12. One belongs to another user, one names window 999999, which
    // does not exist, and the live one comes last. The lookup therefore has to match "user"
    // against "USER" regardless of letter case and pass over the dead window to return the third.
    WriteAppMap("12;other;" + live + "|12;USER;999999|12;USER;" + live);
    EXPECT_EQ(FindRunningApp(QStringLiteral("12"), QStringLiteral("user")), app.id())
        << "the record of a gone window is skipped";
    // An unknown code or an unknown user yields 0, the value for no window.
    EXPECT_EQ(FindRunningApp(QStringLiteral("13"), QStringLiteral("user")), 0u);
    EXPECT_EQ(FindRunningApp(QStringLiteral("12"), QStringLiteral("nobody")), 0u);
}

TEST_F(RunningAppTest, HandOverSendsTheExtraTextAsAnAtom) {
    ReceiverWindow app(xvfb_->display());
    // The message's first data word carries kAppHandOverMessage and the second is 0. The third
    // holds an atom whose name is the text converted to the legacy code page, here including
    // non-ASCII characters.
    HandOverToRunningApp(app.id(), QStringLiteral("打开单据=42"));
    const xcb_client_message_event_t message = app.NextMessage();
    EXPECT_EQ(message.data.data32[0], kAppHandOverMessage);
    EXPECT_EQ(message.data.data32[1], 0u);
    EXPECT_EQ(app.AtomName(message.data.data32[2]),
              platform::ToLegacy(QStringLiteral("打开单据=42")));
}

}  // namespace
}  // namespace portlex
