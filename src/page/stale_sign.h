#pragma once

#include <QDateTime>
#include <QWidget>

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

private:
    QLabel* _icon;
    QLabel* _time;
};
