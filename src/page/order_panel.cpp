/*
 * Builds one half of the board, a header row and a rule above the paged columns, and keeps the
 * header within the panel's width. Whatever changes the header's contents or room, such as a note,
 * a page number, the stale sign or a resize, ends in fitHeader. Paging runs through two callbacks:
 * the columns report their page count to the turner, and the turner has the panel show its current
 * page and number.
 */
#include "page/order_panel.h"

#include "page/stale_sign.h"
#include "paging/page_turner.h"
#include "widget/dynamic_layout.h"
#include "widget/scaled.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

void fill(QWidget* widget, QColor colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    // A plain child widget does not paint its palette's background unless this is set.
    widget->setAutoFillBackground(true);
}

}  // namespace

void OrderPanel::sizeHeaderIcon(QLabel* label, IconStyle style, char16_t icon, qreal scale)
{
    const int size = scaled(iconPixelSize, scale);
    label->setFixedSize(size, size);
    // Without a font for the icon the label keeps its square but is given no glyph, so the
    // header's layout stays the same.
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

void OrderPanel::sizeHeader(qreal scale)
{
    // Exact equality is enough: fitHeader starts from the same stored look scale each time, so a
    // header that already fits costs no new fonts or layout.
    if (scale == _headerScale)
        return;
    _headerScale = scale;
    sizeHeaderIcon(_icon, _look.iconStyle, _look.icon, scale);
    // Hidden labels are sized too, so they have the right font when they are shown.
    for (QLabel* text : {_label, _note, _pageNumber})
        sizeHeaderText(text, scale);
    _header->setSpacing(scaled(headerSpacing, scale));
    if (_staleSign)
        _staleSign->setScale(scale);
    // The row's size is asked for at once, before the layout would have heard of the change.
    _header->invalidate();
}

// Starts from the look's full scale, so a header shrunk for a long note grows back when the note
// goes. With room 600 and a row 800 wide at scale 1, the first round gives 0.75; if rounding still
// leaves 606, the second gives about 0.743.
void OrderPanel::fitHeader()
{
    qreal scale = _look.scale;
    sizeHeader(scale);
    // Nothing to fit to before the layout has given the panel its width.
    const int room = testAttribute(Qt::WA_Resized) ? width() - 2 * scaled(innerSpace, _look.scale) : 0;
    // Sizes are whole pixels, so a second round may be needed.
    for (int round = 0; round < 3 && room > 0 && _header->sizeHint().width() > room; ++round) {
        scale *= qreal(room) / _header->sizeHint().width();
        sizeHeader(scale);
    }
}

void OrderPanel::resizeEvent(QResizeEvent*)
{
    fitHeader();
}

void OrderPanel::addStaleSign(StaleSign* sign)
{
    _staleSign = sign;
    _header->addWidget(sign, 0, Qt::AlignTop);
    // No real scale is zero, so this gets past the early return in sizeHeader.
    _headerScale = 0;  // sized anew with the sign
    fitHeader();
}

OrderPanel::OrderPanel(const PanelLook& look, const QStringList& orders, std::chrono::milliseconds pageTurn,
                       QWidget* parent)
    : QWidget(parent),
      _look(look),
      _headerScale(look.scale),
      _header(new QHBoxLayout),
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
    // A hidden label takes no width or spacing in the row, so fitHeader leaves it out of account.
    _note->hide();
    _pageNumber->hide();
    // Equal halves whatever the panels hold.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    const int inner = scaled(innerSpace, look.scale);
    _header->setSpacing(scaled(headerSpacing, look.scale));
    _header->addWidget(_icon, 0, Qt::AlignTop);
    _header->addWidget(_label, 0, Qt::AlignTop);
    _header->addWidget(_note, 0, Qt::AlignTop);
    _header->addWidget(_pageNumber, 0, Qt::AlignTop);
    // A stale sign added later follows this stretch and so sits at the right end.
    _header->addStretch();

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
    // Set before fitHeader, whose width counts shown labels only.
    _note->setVisible(!text.isEmpty());
    fitHeader();
}

QString OrderPanel::note() const
{
    return _note->text();
}

void OrderPanel::ordersChanged(std::optional<qsizetype> entryToShow)
{
    // The list is split first, so that the entry's page is looked up in the new split.
    _columns->repage();
    if (entryToShow)
        _pages->turnTo(_columns->pageHolding(*entryToShow));
}

void OrderPanel::showTurnedPage()
{
    _columns->showPage(_pages->page());
    const bool paging = _pages->pageCount() > 1;
    // Pages count from zero, so page 0 of 3 reads "1/3".
    if (paging)
        _pageNumber->setText(QStringLiteral("%1/%2").arg(_pages->page() + 1).arg(_pages->pageCount()));
    _pageNumber->setVisible(paging);
    // The number's width can change with the page, as from "9/10" to "10/10".
    fitHeader();
}
