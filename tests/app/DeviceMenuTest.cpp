// The Output Device submenu of the window's context menu, over a scripted
// output library: its entries, the choice moved to and remembered, and an
// output that cannot be opened named on standard error and in a box.
#include "tests/app/DialogHarness.h"

#include <QAction>
#include <QTest>

#include <sstream>

using zel::test::DialogHarness;
using zel::test::SettingsFile;

namespace {

// The output library's side of the menu.
struct FakeOutputs {
    static inline std::string listed;
    static inline std::vector<std::string> chosen;
    static inline uint32_t fallbacks = 0;

    static uint32_t Names(char* buffer, uint32_t length) {
        if (buffer != nullptr && length > 0) {
            const size_t copied = std::min<size_t>(listed.size(), length - 1);
            listed.copy(buffer, copied);
            buffer[copied] = '\0';
        }
        return static_cast<uint32_t>(listed.size() + 1);
    }
    static int Choose(const char* name) {
        chosen.emplace_back(name);
        return 1;
    }
    static uint32_t Fallbacks() { return fallbacks; }
};


struct Window {
    explicit Window(zel::app::Settings& settings) : h(Platform(settings)) {}

    CompareDlgPlatform Platform(zel::app::Settings& settings) {
        CompareDlgPlatform platform = zel::test::TestPlatform(settings);
        platform.pMessages = &messages;
        platform.outputDevices = {&FakeOutputs::Names, &FakeOutputs::Choose, &FakeOutputs::Fallbacks};
        return platform;
    }

    // The submenu's entries as the user sees them on opening it, the checked
    // one marked with a star.
    QStringList Entries() {
        QMenu* menu = DeviceMenu();
        Q_EMIT menu->aboutToShow();
        QStringList entries;
        for (const QAction* action : menu->actions())
            entries << (action->isChecked() ? QStringLiteral("*") : QString()) + action->text();
        return entries;
    }

    void Choose(const QString& entry) {
        QMenu* menu = DeviceMenu();
        Q_EMIT menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->text() == entry)
                action->trigger();
        }
    }

    QMenu* DeviceMenu() {
        for (QAction* action : h.dlg->m_sysMenu.actions()) {
            if (action->menu() && action->text() == QStringLiteral("Output Device"))
                return action->menu();
        }
        return nullptr;
    }

    std::ostringstream messages;
    DialogHarness h;
};

}  // namespace

class DeviceMenuTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        FakeOutputs::listed = "Null Output\nUSB Converter\n";
        FakeOutputs::chosen.clear();
        FakeOutputs::fallbacks = 0;
    }

    void listsTheDefaultAndEachOutputWithTheOneInUseChecked() {
        SettingsFile file;
        zel::app::Settings settings(file.path);
        Window window(settings);
        QVERIFY(window.DeviceMenu());
        QCOMPARE(window.Entries(),
                 QStringList({QStringLiteral("*Default"), QStringLiteral("Null Output"), QStringLiteral("USB Converter")}));
        QVERIFY(FakeOutputs::chosen.empty());
        // An output that appears later is listed the next time the menu opens.
        FakeOutputs::listed += "HDMI\n";
        QCOMPARE(window.Entries().size(), 4);
    }

    void aChoiceMovesTheOutputAndIsAskedForAgainAtTheNextStart() {
        SettingsFile file;
        {
            zel::app::Settings settings(file.path);
            Window window(settings);
            window.Choose(QStringLiteral("USB Converter"));
            QCOMPARE(FakeOutputs::chosen, std::vector<std::string>{"USB Converter"});
            QCOMPARE(window.Entries(), QStringList({QStringLiteral("Default"), QStringLiteral("Null Output"),
                                                    QStringLiteral("*USB Converter")}));
            window.h.dlg->accept();
        }
        FakeOutputs::chosen.clear();
        // Remembered, and still checked while the sound system does not list it yet.
        FakeOutputs::listed.clear();
        zel::app::Settings settings(file.path);
        Window window(settings);
        QCOMPARE(FakeOutputs::chosen, std::vector<std::string>{"USB Converter"});
        QCOMPARE(window.Entries(), QStringList({QStringLiteral("Default"), QStringLiteral("*USB Converter")}));
        window.Choose(QStringLiteral("Default"));
        QCOMPARE(FakeOutputs::chosen.back(), std::string());
        QCOMPARE(settings.outputDevice(), std::string());
        QVERIFY(window.messages.str().empty());
    }

    // The output keeps playing on the default; the choice stays remembered
    // for a start on which the output is back.
    void anOutputThatCannotBeOpenedIsNamedAndTheDefaultChecked() {
        SettingsFile file;
        zel::app::Settings settings(file.path);
        settings.setOutputDevice("Bluetooth Headphones");
        Window window(settings);
        QCOMPARE(FakeOutputs::chosen, std::vector<std::string>{"Bluetooth Headphones"});
        window.h.dlg->OnPollOutput();
        QVERIFY(window.messages.str().empty());

        FakeOutputs::fallbacks = 1;
        window.h.dlg->OnPollOutput();
        const std::string message =
            "Output device \"Bluetooth Headphones\" cannot be opened: playing on the default device";
        QCOMPARE(window.messages.str(), "zel: " + message + "\n");
        QVERIFY(window.h.dlg->m_problemBox.isVisible());
        QCOMPARE(window.h.dlg->m_problemBox.text(), QString::fromStdString(message));
        QCOMPARE(window.Entries().first(), QStringLiteral("*Default"));
        QCOMPARE(settings.outputDevice(), std::string("Bluetooth Headphones"));
        window.h.dlg->OnPollOutput();
        QCOMPARE(window.messages.str(), "zel: " + message + "\n");
    }
};

QTEST_MAIN(DeviceMenuTest)
#include "DeviceMenuTest.moc"
