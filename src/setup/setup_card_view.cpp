#include "setup/setup_card_view.h"

#include "setup/card_text.h"
#include "widget/scaled.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Sizes at scale 1, as the panels' own.
constexpr int innerSpace = 24;
constexpr int spacing = 16;
constexpr int linePixelSize = 32;
constexpr int hintPixelSize = 24;
constexpr QRgb textColour = 0xFF212121;

QFont sizedFont(QFont font, int pixelSize, bool bold)
{
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A line too wide for the card breaks after its label, so that "Staff page:" stands above the
// address rather than the address being split at a slash.
QString brokenAfterLabel(const QFont& font, int width, const QString& text)
{
    if (QFontMetrics(font).horizontalAdvance(text) <= width)
        return text;
    QString broken = text;
    return broken.replace(QStringLiteral(": "), QStringLiteral(":\n"));
}

// Word wrap, or anywhere for a word wider than the card, such as a long address.
int wrapFlags(const QFont& font, const QRect& area, const QString& text)
{
    const int words = Qt::AlignHCenter | Qt::TextWordWrap;
    return QFontMetrics(font).boundingRect(area, words, text).width() <= area.width()
               ? words
               : Qt::AlignHCenter | Qt::TextWrapAnywhere;
}

}  // namespace

SetupCardView::SetupCardView(QWidget* parent) : QWidget(parent)
{
    hide();
}

void SetupCardView::cover(QWidget* panel, qreal scale)
{
    if (_panel)
        _panel->removeEventFilter(this);
    _panel = panel;
    _scale = scale;
    panel->installEventFilter(this);
    setGeometry(panel->geometry());
    raise();
    update();
}

void SetupCardView::showCard(const std::optional<queue::SetupCard>& card)
{
    if (card == _card)
        return;
    _card = card;
    if (!card) {
        _modulePixels = 0;
        hide();
        return;
    }
    _networkLine = QString::fromStdString(networkLine(*card));
    _qrCode = card->network == queue::SetupCard::Network::ready ? QrMatrix::encode(card->url) : std::nullopt;
    // A hint to scan with no code to scan would ask for what cannot be done.
    const std::string_view hint = _qrCode ? pairingHint(*card) : std::string_view();
    _hint = QString::fromUtf8(hint.data(), qsizetype(hint.size()));
    show();
    update();
}

bool SetupCardView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _panel && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        setGeometry(_panel->geometry());
    return false;
}

void SetupCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int margin = scaled(innerSpace, _scale);
    const int gap = scaled(spacing, _scale);
    const QRect area = rect().adjusted(margin, margin, -margin, -margin);
    const QFont lineFont = sizedFont(font(), scaled(linePixelSize, _scale), true);
    const QFont hintFont = sizedFont(font(), scaled(hintPixelSize, _scale), false);
    const QString& hint = _hint;
    const QString line = brokenAfterLabel(lineFont, area.width(), _networkLine);
    const int lineFlags = wrapFlags(lineFont, area, line);
    const int hintFlags = wrapFlags(hintFont, area, hint);
    const int lineHeight = QFontMetrics(lineFont).boundingRect(area, lineFlags, line).height();
    const int hintHeight = hint.isEmpty() ? 0 : QFontMetrics(hintFont).boundingRect(area, hintFlags, hint).height();
    const int textHeight = lineHeight + (hintHeight > 0 ? gap + hintHeight : 0);

    // The code in whole device pixels per module, as large as the room under the text allows.
    const qreal ratio = devicePixelRatioF();
    _modulePixels = 0;
    int codeHeight = 0;
    if (_qrCode) {
        const int room = area.height() - textHeight - gap;
        _modulePixels = _qrCode->modulePixels(int(area.width() * ratio), int(room * ratio));
        codeHeight = int(std::ceil(_modulePixels * _qrCode->side() / ratio));
    }
    // The card's parts stand together in the middle.
    const int stackHeight = textHeight + (codeHeight > 0 ? gap + codeHeight : 0);
    int top = area.top() + std::max(0, (area.height() - stackHeight) / 2);

    painter.setPen(QColor::fromRgba(textColour));
    painter.setFont(lineFont);
    painter.drawText(QRect(area.left(), top, area.width(), lineHeight), lineFlags, line);
    top += lineHeight + gap;
    if (!hint.isEmpty()) {
        painter.setFont(hintFont);
        painter.drawText(QRect(area.left(), top, area.width(), hintHeight), hintFlags, hint);
        top += hintHeight + gap;
    }
    if (codeHeight == 0)
        return;

    // Painted in device pixels, so that every module is the same whole number of them.
    painter.scale(1 / ratio, 1 / ratio);
    const int sidePixels = _modulePixels * _qrCode->side();
    const QPoint origin(qRound(area.left() * ratio) + (qRound(area.width() * ratio) - sidePixels) / 2,
                        qRound(top * ratio));
    for (int row = 0; row < _qrCode->side(); ++row) {
        for (int column = 0; column < _qrCode->side(); ++column) {
            if (_qrCode->isDark(row, column))
                painter.fillRect(origin.x() + column * _modulePixels, origin.y() + row * _modulePixels, _modulePixels,
                                 _modulePixels, Qt::black);
        }
    }
}
