#pragma once

#include <QTimer>
#include <QWidget>

namespace portlex {

// A ring of dots that turns while a window waits.
class BusyAnimation : public QWidget {
  public:
    explicit BusyAnimation(QWidget* parent);
    void Start() { timer_.start(); }
    void Stop() { timer_.stop(); }
    bool Active() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int kDots = 8;
    QTimer timer_;
    int step_ = 0;
};

}  // namespace portlex
