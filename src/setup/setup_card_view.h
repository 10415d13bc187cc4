#pragma once

#include "queue/queue_document.h"
#include "setup/qr_matrix.h"

#include <QPointer>
#include <QWidget>

#include <optional>

// The setup card the service asks for while a device may pair: white, over the panel it
// covers, with the network in plain words and, once the network is ready, the pairing hint
// and a QR code of the staff page with its one-time code. Hidden while there is none.
class SetupCardView final : public QWidget {
public:
    explicit SetupCardView(QWidget* parent);

    // Lies over `panel` from now on, following its place and size, in sizes for `scale`.
    void cover(QWidget* panel, qreal scale);
    // Shows `card`, or hides the card when there is none.
    void showCard(const std::optional<queue::SetupCard>& card);

    QString networkText() const { return _networkLine; }
    QString hintText() const { return _hint; }
    // Device pixels per module of the QR code at the last paint; 0 for none.
    int modulePixels() const { return _modulePixels; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> _panel;
    qreal _scale = 1;
    std::optional<queue::SetupCard> _card;
    QString _networkLine;
    QString _hint;
    std::optional<QrMatrix> _qrCode;
    int _modulePixels = 0;
};
