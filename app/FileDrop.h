// Files dropped on the main window: one file dropped on a slot's row loads
// into that slot; files dropped anywhere else, or several at once, fill the
// slots from slot 1, as files given on the command line do. Loading follows
// Browse's rules (a refused file is named with the reason and its slot keeps
// what it had). Folders and addresses that are not local files are left out,
// each named in the message.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QUrl>

#include <array>
#include <functional>
#include <string>

namespace zel::app {

class FileDrop : public QObject {
public:
    // Loads a path into slot 1..3; true when it was loaded, else *why says why.
    using LoadFn = std::function<bool(int slot, const std::string& path, std::string* why)>;
    // Shows one message naming every file that was refused or left out.
    using ProblemFn = std::function<void(const std::string& text)>;
    // The rows of slots 1..3 in the window's coordinates, read at each drop;
    // an empty rectangle for a slot that may not be loaded yet.
    using RowsFn = std::function<std::array<QRect, 3>()>;

    FileDrop(QWidget& window, RowsFn rows, LoadFn load, ProblemFn problem);

    // Loads the dropped URLs; the slot whose row they were dropped on, or 0.
    void drop(const QList<QUrl>& urls, int rowSlot);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int rowAt(QPoint position) const;

    RowsFn m_rows;
    LoadFn m_load;
    ProblemFn m_problem;
};

}  // namespace zel::app
