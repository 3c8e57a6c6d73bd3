// The timeline strip: slot 1's waveform overview, the loop region, the
// playhead and the time readout. A click asks for a seek, a drag for a loop
// region, a double click for no loop; the owner decides and sets what is shown.
#pragma once

#include "controls/GlyphLine.h"
#include "controls/TimelineMath.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::controls {

// Everything runs on the window thread. Setting what is shown schedules a
// repaint only when the picture changes; the waveform is drawn into a cached
// image once per overview, size or visibility, so a playhead move costs one
// image copy.
class Timeline : public QWidget {
    Q_OBJECT

public:
    using Overview = std::vector<matching::OverviewColumn>;

    explicit Timeline(QWidget* parent = nullptr);

    // A file of lengthFrames frames at rateHz, or none (0); the overview,
    // the region and the position stay as they were set.
    void setLength(uint64_t lengthFrames, uint32_t rateHz);
    void setPosition(uint64_t frame);
    // The region shaded, stronger while the loop is on; none clears it.
    void setLoop(const std::optional<LoopRegion>& region, bool on);
    // How far the overview's analysis has come, 0..1, drawn until the overview arrives.
    void setProgress(double fraction);
    // The whole file's overview, framesPerColumn frames a column, covering
    // overviewFrames frames (its own rate may differ from the player's);
    // null for none.
    void setOverview(std::shared_ptr<const Overview> overview, uint64_t framesPerColumn,
                     uint64_t overviewFrames);
    // While hidden only the playhead, the region and the times are drawn.
    void setWaveformHidden(bool hidden);

    uint64_t lengthFrames() const { return m_lengthFrames; }
    uint64_t position() const { return m_position; }
    // Frames of playback from the position on before the strip would show
    // anything else, so that a caller need not look sooner.
    uint64_t framesUntilChange() const;
    const std::string& readout() const { return m_readout; }
    bool waveformShown() const;  // an overview is drawn
    // How many times the cached waveform image was drawn anew.
    int waveformRenders() const { return m_waveformRenders; }

Q_SIGNALS:
    void seekRequested(uint64_t frame);
    void loopSelected(uint64_t startFrame, uint64_t endFrame);
    void loopCleared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TimelineScale scale() const { return TimelineScale(m_lengthFrames, width()); }
    void renderWaveform();
    void drawProgress(class QPainter& painter) const;
    void drawRegion(QPainter& painter) const;
    void invalidateWaveform();
    // The playhead's column and the readout for the position, repainted when either changed.
    void refreshPlayhead();
    // Sizes and places the readout's box for the length and the font.
    void placeReadout();

    uint64_t m_lengthFrames = 0;
    uint32_t m_rateHz = 0;
    uint64_t m_position = 0;
    int m_playheadX = 0;
    std::string m_readout;
    GlyphLine m_readoutGlyphs;
    std::optional<uint64_t> m_readoutTenths;  // what m_readout shows; none: to be made
    QRect m_readoutBox;
    std::optional<LoopRegion> m_region;
    bool m_loopOn = false;
    double m_progress = 0.0;
    std::shared_ptr<const Overview> m_overview;
    uint64_t m_framesPerColumn = 0;
    uint64_t m_overviewFrames = 0;
    bool m_waveformHidden = false;

    QImage m_waveform;  // the background and the envelope, at the widget's size
    bool m_waveformDirty = true;
    int m_waveformRenders = 0;

    std::optional<int> m_pressX;  // a left press not yet released
    std::optional<int> m_dragX;   // where a drag is now, once it has moved far enough
};

}  // namespace zel::controls
