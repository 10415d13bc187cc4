#pragma once

#include <QDateTime>
#include <QWidget>

class QBoxLayout;
class QLabel;

// Says the queue on screen may be old: the cloud_off icon and the time of the last usable
// answer, white, in the header's sizes. Hidden, it keeps its place, so nothing around it
// moves when it comes or goes.
class StaleSign final : public QWidget {
public:
    explicit StaleSign(qreal scale = 1, QWidget* parent = nullptr);

    // Shows the sign with the local time of `lastAnswer` as HH:MM, or --:-- when invalid.
    void showSince(const QDateTime& lastAnswer);

    QLabel* time() const { return _time; }
    // In the header's sizes for `scale`.
    void setScale(qreal scale);

private:
    QBoxLayout* _row;
    QLabel* _icon;
    QLabel* _time;
};
