/*
 * Builds a panel from nested layouts and keeps its header fitting as texts and width change. A new
 * split of the order list gives the page turner its page count, and the turner calls back to show
 * the page and write its number. Changes of note, page number, stale sign or panel size all end in
 * refitHeader, which measures the parts, asks fitHeader for shares and a line, applies them and
 * measures again. The fit in force is kept in _headerFit, so unchanged sizes and placement are not
 * applied twice.
 */
#include "page/order_panel.h"

#include "page/stale_sign.h"
#include "paging/page_turner.h"
#include "widget/dynamic_layout.h"
#include "widget/scaled.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Qt leaves a plain child widget's background unpainted unless it fills itself, so the palette
// colour alone would not show. Child labels inherit the white text.
void fill(QWidget* widget, QColor colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

void OrderPanel::sizeHeaderIcon(QLabel* label, IconStyle style, char16_t icon, qreal scale)
{
    const int size = scaled(iconPixelSize, scale);
    // The square is fixed before the font is looked up, so the icon takes the same room in the
    // header even when no font is found.
    label->setFixedSize(size, size);
    if (const auto font = iconFont(style, size, icon)) {
        label->setFont(*font);
        label->setText(QString(QChar(icon)));
    }
}

void OrderPanel::sizeHeaderText(QLabel* label, qreal scale)
{
    QFont font = label->font();
    font.setPixelSize(scaled(labelPixelSize, scale));
    font.setWeight(QFont::Bold);
    label->setFont(font);
}

QLabel* OrderPanel::headerIcon(IconStyle style, char16_t icon, qreal scale, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    sizeHeaderIcon(label, style, icon, scale);
    return label;
}

QLabel* OrderPanel::headerText(const QString& text, qreal scale, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The operator's label is shown as it is written, never as markup.
    label->setTextFormat(Qt::PlainText);
    sizeHeaderText(label, scale);
    return label;
}

void OrderPanel::sizeHeader(const HeaderFit& fit)
{
    // Only the shares are compared and stored here; the line the trailer stands on is left to
    // placeTrailer, which needs the old value to see a move.
    if (fit.labelShare == _headerFit.labelShare && fit.trailingShare == _headerFit.trailingShare)
        return;
    _headerFit.labelShare = fit.labelShare;
    _headerFit.trailingShare = fit.trailingShare;
    const qreal labelScale = _look.scale * fit.labelShare;
    const qreal trailingScale = _look.scale * fit.trailingShare;
    sizeHeaderIcon(_icon, _look.iconStyle, _look.icon, labelScale);
    sizeHeaderText(_label, labelScale);
    _header->setHorizontalSpacing(scaled(headerSpacing, labelScale));
    for (QLabel* text : {_note, _pageNumber})
        sizeHeaderText(text, trailingScale);
    _trailer->setSpacing(scaled(headerSpacing, trailingScale));
    if (_staleSign)
        _staleSign->setScale(trailingScale);
}

void OrderPanel::placeTrailer(bool secondLine)
{
    // On the label's line, smaller text stands on the label's baseline.
    const int baseline = secondLine ? 0 : _label->fontMetrics().ascent() - _note->fontMetrics().ascent();
    // Set before the early return, because the font sizes may have changed though the line has
    // not. With ascents of 30 and 20 pixels the trailer is pushed down by 10.
    _trailer->setContentsMargins(0, baseline, 0, 0);
    if (secondLine == _headerFit.secondLine)
        return;
    _headerFit.secondLine = secondLine;
    _header->removeItem(_trailer);
    // A layout that still has a parent cannot be added to another place, so it is cleared first.
    _trailer->setParent(nullptr);
    // Spanning the label's column and the next, the row would take from the label's width.
    const int column = secondLine ? 1 : 2;
    _header->addLayout(_trailer, secondLine ? 1 : 0, column);
    // Of columns 1 and 2, the one holding the trailer takes the spare width and the other gives it
    // up: on the second line column 1 stretches and column 2 does not.
    _header->setColumnStretch(3 - column, 0);
    _header->setColumnStretch(column, 1);
}

int OrderPanel::trailerWidth() const
{
    int width = 0;
    int parts = 0;
    for (int i = 0; i < _trailer->count(); ++i) {
        // Hidden, the stale sign keeps its place.
        const QWidget* part = _trailer->itemAt(i)->widget();
        // The stretch item has no widget and is skipped. Parts of 60 and 40 pixels with a spacing
        // of 16 give 116.
        if (part && (!part->isHidden() || part->sizePolicy().retainSizeWhenHidden())) {
            width += part->sizeHint().width();
            ++parts;
        }
    }
    return width + std::max(0, parts - 1) * _trailer->spacing();
}

void OrderPanel::refitHeader()
{
    // Nothing to fit to before the layout has given the panel its width.
    const int room = testAttribute(Qt::WA_Resized) ? width() - 2 * scaled(innerSpace, _look.scale) : 0;
    // Both helpers read the sizes at the time of the call, as each round changes them.
    const auto lead = [this] { return _icon->width() + _header->horizontalSpacing(); };
    const auto trailing = [this] {
        const int trailer = trailerWidth();
        return trailer > 0 ? _header->horizontalSpacing() + trailer : 0;
    };
    // Back to the starting sizes before measuring; otherwise a header shrunk earlier would measure
    // narrow and could not grow again when room returns.
    sizeHeader({});
    HeaderWidths widths{.room = qreal(room),
                        .lead = qreal(lead()),
                        .label = qreal(_label->sizeHint().width()),
                        .trailing = qreal(trailing())};
    // Sizes are whole pixels, and text does not shrink quite in step with them: a part still too
    // wide is counted wider by what it was over, at least by a pixel of its text size, so that
    // it is drawn at least a pixel smaller in the next round.
    const int pixels = scaled(labelPixelSize, _look.scale);
    // The excess is seen at the shrunk size, so dividing by the share turns it back into the
    // unshrunk widths fitHeader works with. Over by 3 on a line of 320 with 32-pixel text at share
    // 0.5, the width grows by max(3, 10) / 0.5 = 20.
    const auto widen = [pixels](double& width, double line, int over, double share) {
        if (over > 0)
            width += std::max(double(over), line / pixels) / share;
    };
    // The rounds are capped, so rounding cannot keep the loop going; after the eighth the last fit
    // stands.
    for (int round = 0; round < 8; ++round) {
        const HeaderFit fit = fitHeader(widths);
        sizeHeader(fit);
        placeTrailer(fit.secondLine);
        if (room <= 0)
            return;
        const int firstLine = lead() + _label->sizeHint().width();
        int labelOver = 0;
        int trailingOver = 0;
        if (fit.secondLine) {
            labelOver = firstLine - room;
            // The second line starts in the label's column, so the icon and its gap count against
            // the trailer too.
            trailingOver = lead() + trailerWidth() - room;
        } else if (widths.trailing > 0) {
            // On a shared line the whole excess is charged to the trailing parts, which keeps the
            // label from being counted wider.
            trailingOver = firstLine + trailing() - room;
        } else {
            labelOver = firstLine - room;
        }
        if (labelOver <= 0 && trailingOver <= 0)
            return;
        widen(widths.label, widths.lead + widths.label, labelOver, fit.labelShare);
        widen(widths.trailing, widths.trailing, trailingOver, fit.trailingShare);
    }
}

void OrderPanel::resizeEvent(QResizeEvent*)
{
    refitHeader();
}

void OrderPanel::addStaleSign(StaleSign* sign)
{
    _staleSign = sign;
    // The sign missed earlier sizing, and sizeHeader returns early while the shares stay the same,
    // so it gets its scale here.
    sign->setScale(_look.scale * _headerFit.trailingShare);
    _trailer->addWidget(sign, 0, Qt::AlignTop);
    refitHeader();
}

OrderPanel::OrderPanel(const PanelLook& look, const QStringList& orders, std::chrono::milliseconds pageTurn,
                       QWidget* parent)
    : QWidget(parent),
      _look(look),
      _header(new QGridLayout),
      _trailer(new QHBoxLayout),
      _icon(headerIcon(look.iconStyle, look.icon, look.scale, this)),
      _label(headerText(look.label, look.scale, this)),
      _note(headerText({}, look.scale, this)),
      _pageNumber(headerText({}, look.scale, this)),
      _rule(new QWidget(this)),
      _columns(new DynamicColumnLayout(orders, itemHeight * look.scale, look.scale, this)),
      _pages(new PageTurner(pageTurn, [this] { showTurnedPage(); }, this))
{
    fill(this, look.colour);
    fill(_rule, Qt::white);
    _rule->setFixedHeight(scaled(ruleHeight, look.scale));
    // Hidden explicitly, these two stay out of sight when the panel is shown, and trailerWidth
    // leaves them out.
    _note->hide();
    _pageNumber->hide();
    // Equal halves whatever the panels hold.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    const int inner = scaled(innerSpace, look.scale);
    _header->setHorizontalSpacing(scaled(headerSpacing, look.scale));
    _header->setVerticalSpacing(0);
    _header->addWidget(_icon, 0, 0, Qt::AlignTop);
    _header->addWidget(_label, 0, 1, Qt::AlignTop);
    _header->addLayout(_trailer, 0, 2);
    _header->setColumnStretch(2, 1);
    _trailer->setSpacing(scaled(headerSpacing, look.scale));
    _trailer->addWidget(_note, 0, Qt::AlignTop);
    _trailer->addWidget(_pageNumber, 0, Qt::AlignTop);
    // The stretch holds note and page number to the left; a sign added after it lands at the right
    // end.
    _trailer->addStretch();

    // The columns reach on into the right inner space, where a highlight beside the last
    // column may show; header and rule keep to the inner space.
    auto* top = new QVBoxLayout;
    top->setContentsMargins(0, 0, inner, 0);
    top->setSpacing(scaled(stackSpacing, look.scale));
    top->addLayout(_header);
    top->addWidget(_rule);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(inner, inner, 0, inner);
    stack->setSpacing(scaled(stackSpacing, look.scale));
    stack->addLayout(top);
    stack->addWidget(_columns, 1);
    _columns->setOverhang(inner);
    _columns->setRepagedCallback([this] { _pages->setPageCount(_columns->pageCount()); });
}

void OrderPanel::setNote(const QString& text)
{
    _note->setText(text);
    // Hiding an empty note also takes its spacing out of the row.
    _note->setVisible(!text.isEmpty());
    refitHeader();
}

QString OrderPanel::note() const
{
    return _note->text();
}

void OrderPanel::ordersChanged(std::optional<qsizetype> entryToShow)
{
    // The split comes first, so that pageHolding looks the entry up in the new pages. Without an
    // entry the turner is not told to move.
    _columns->repage();
    if (entryToShow)
        _pages->turnTo(_columns->pageHolding(*entryToShow));
}

void OrderPanel::showTurnedPage()
{
    _columns->showPage(_pages->page());
    const bool paging = _pages->pageCount() > 1;
    // Pages count from 0 inside and from 1 on screen: page 0 of 3 reads 1/3.
    if (paging)
        _pageNumber->setText(QStringLiteral("%1/%2").arg(_pages->page() + 1).arg(_pages->pageCount()));
    _pageNumber->setVisible(paging);
    refitHeader();
}
