/*
 * Turns files dropped on the window into slot loads. An event filter on the window accepts drags
 * that carry URLs and, on a drop, pairs those URLs with the row under the pointer. Remote URLs and
 * folders are set aside, and the remaining paths go to the load callback one by one. Whatever was
 * ignored or refused is gathered into one text for the problem callback.
 */
#include "app/FileDrop.h"

#include "analysis/DisplayName.h"
#include "app/FileProblem.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

#include <vector>

namespace zel::app {

namespace {

constexpr int kSlots = 3;

std::string Ignored(const std::string& what, const char* why) {
    return analysis::NeutraliseForLabel(what) + " was ignored: " + why + ".\n";
}

}  // namespace

FileDrop::FileDrop(QWidget& window, RowsFn rows, LoadFn load, ProblemFn problem)
    : QObject(&window), m_rows(std::move(rows)), m_load(std::move(load)), m_problem(std::move(problem)) {
    window.setAcceptDrops(true);
    window.installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls())
            drag->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* dropped = static_cast<QDropEvent*>(event);
        if (!dropped->mimeData()->hasUrls())
            return true;
        dropped->acceptProposedAction();
        drop(dropped->mimeData()->urls(), rowAt(dropped->position().toPoint()));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Gives 1 to 3, or 0 when no row was hit. The rows must be in the window's coordinates, as the
// drop position is.
int FileDrop::rowAt(QPoint position) const {
    const std::array<QRect, 3> rows = m_rows();
    for (int slot = 1; slot <= kSlots; ++slot) {
        if (rows[slot - 1].contains(position))
            return slot;
    }
    return 0;
}

void FileDrop::drop(const QList<QUrl>& urls, int rowSlot) {
    std::string problems;
    // Its size decides whether the row counts: a file and a folder dropped together on row 3 still
    // load the file into slot 3.
    std::vector<std::string> files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            problems += Ignored(url.toDisplayString().toStdString(), "only files on this computer can be loaded");
            continue;
        }
        const QString local = url.toLocalFile();
        const std::string path = QFile::encodeName(local).toStdString();
        if (QFileInfo(local).isDir())
            problems += Ignored(path, "it is a folder, not a file");
        else
            files.push_back(path);
    }
    // One file on a row goes there; anything else fills the slots in order,
    // a refused file leaving its slot to the next one.
    int slot = files.size() == 1 && rowSlot != 0 ? rowSlot : 1;
    const bool filling = slot == 1;
    for (const std::string& path : files) {
        // After three loads slot is 4, so a fourth good file is reported without being tried.
        if (slot > kSlots) {
            problems += Ignored(path, "all three slots are taken");
            continue;
        }
        std::string why;
        if (m_load(slot, path, &why)) {
            if (filling)
                ++slot;
        } else {
            problems += RefusedFileMessage(path, why) + "\n";
        }
    }
    if (!problems.empty())
        m_problem(problems);
}

}  // namespace zel::app
