#pragma once

#include <QTimer>
#include <QWidget>

namespace portlex::updater {

// A 16 x 16 busy sign of eight frames: a ring of dots whose bright dot goes round. While
// inactive it shows its stop frame.
class BusyAnimation : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFrames = 8;
    explicit BusyAnimation(QWidget* parent = nullptr);
    void SetActive(bool active);
    void SetStopFrame(int frame) { stopFrame_ = frame; }
    int frame() const { return frame_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer timer_;
    int frame_ = 0;
    int stopFrame_ = kFrames;
};

}  // namespace portlex::updater
