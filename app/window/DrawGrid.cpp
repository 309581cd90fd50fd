/*
 * A scrolling grid that holds column widths, one row height and a current cell, and asks its owner
 * through callbacks what to draw, whether a cell may be selected and what hint to show. ColumnLeft
 * and CellRect work out positions from the widths and scroll values when needed; painting, hit
 * testing and hints share them and so agree. Clicks and movement keys go through SelectCell, which
 * asks the owner first, while SetRow moves the row without asking. The setters for counts and
 * sizes end in UpdateScrollBars, which renews the scroll ranges and requests a repaint.
 */
#include "DrawGrid.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "FocusRect.h"
#include "KeurvinkApplication.h"

namespace keurvink {
namespace {

// How near to a column line the mouse must be to drag it, in pixels.
constexpr int SizingMargin = 3;
// Limits dragging only; SetColWidths itself accepts widths down to 0.
constexpr int MinimumColWidth = 4;

// Restores the painter's state however the owner's drawing ends.
class TSavedPainterState {
public:
    explicit TSavedPainterState(QPainter& APainter) : FPainter(APainter) { FPainter.save(); }
    ~TSavedPainterState() { FPainter.restore(); }
    // A copy would call restore a second time for a single save.
    TSavedPainterState(const TSavedPainterState&) = delete;
    TSavedPainterState& operator=(const TSavedPainterState&) = delete;

private:
    QPainter& FPainter;
};

}  // namespace

TDrawGrid::TDrawGrid(QWidget* AParent) : QAbstractScrollArea(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Without tracking, move events arrive only while a button is held, and the resize cursor
    // would not show on hovering.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Window);
    UpdateScrollBars();
}

void TDrawGrid::SetColCount(int AValue)
{
    // Existing columns keep their width and new ones start at 64; a negative count becomes 0.
    FColWidths.resize(static_cast<std::size_t>(std::max(AValue, 0)), 64);
    // The inner max keeps the upper bound at 0 or more, since std::clamp is undefined when it lies
    // below the lower one.
    FCol = std::clamp(FCol, 0, std::max(ColCount() - 1, 0));
    UpdateScrollBars();
}

void TDrawGrid::SetRowCount(int AValue)
{
    FRowCount = std::max(AValue, 0);
    // With row 5 current, a new count of 3 moves it to row 2, and the owner is not told through
    // OnSelectCell.
    FRow = std::clamp(FRow, 0, std::max(FRowCount - 1, 0));
    UpdateScrollBars();
}

void TDrawGrid::SetDefaultRowHeight(int AValue)
{
    // At least 1, as keyPressEvent divides by the row height plus the line.
    FDefaultRowHeight = std::max(AValue, 1);
    UpdateScrollBars();
}

void TDrawGrid::SetColWidths(int ACol, int AValue)
{
    FColWidths.at(static_cast<std::size_t>(ACol)) = std::max(AValue, 0);
    UpdateScrollBars();
}

void TDrawGrid::SetRow(int ARow)
{
    // A row outside the count is ignored silently, so the count must be set first.
    if (ARow < 0 || ARow >= FRowCount) {
        return;
    }
    FRow = ARow;
    if (isVisible()) {
        ScrollIntoView(ARow);
    } else {
        // The viewport gets its size when the grid is first laid out.
        FScrollToRowPending = true;
    }
    viewport()->update();
}

int TDrawGrid::ColumnLeft(int ACol) const
{
    int left = 0;
    // ACol may equal the column count; ContentWidth uses that to get the full width, including the
    // line after the last column.
    for (int c = 0; c < ACol; ++c) {
        left += FColWidths[static_cast<std::size_t>(c)] + GridLineWidth;
    }
    return left;
}

int TDrawGrid::ContentWidth() const
{
    return ColumnLeft(ColCount());
}

int TDrawGrid::ContentHeight() const
{
    return FRowCount * (FDefaultRowHeight + GridLineWidth);
}

QRect TDrawGrid::CellRect(int ACol, int ARow) const
{
    if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= FRowCount) {
        return {};
    }
    // Subtracting the scroll values gives viewport coordinates, which are negative for cells
    // scrolled off to the left or top. The grid line is left out, so a click exactly on one hits
    // no cell.
    return QRect(ColumnLeft(ACol) - horizontalScrollBar()->value(),
                 ARow * (FDefaultRowHeight + GridLineWidth) - verticalScrollBar()->value(),
                 FColWidths[static_cast<std::size_t>(ACol)], FDefaultRowHeight);
}

bool TDrawGrid::CellAt(const QPoint& APoint, int& ACol, int& ARow) const
{
    for (int r = 0; r < FRowCount; ++r) {
        for (int c = 0; c < ColCount(); ++c) {
            if (CellRect(c, r).contains(APoint)) {
                ACol = c;
                ARow = r;
                return true;
            }
        }
    }
    return false;
}

int TDrawGrid::SizingColumnAt(int AX) const
{
    const int x = AX + horizontalScrollBar()->value();
    for (int c = 0; c < ColCount(); ++c) {
        // The line on the right of column c, in unscrolled coordinates like x. With a first column
        // 40 wide, an x from 37 to 43 finds column 0. Where two lines are both near, the left
        // column wins.
        const int line = ColumnLeft(c + 1) - GridLineWidth;
        if (std::abs(x - line) <= SizingMargin) {
            return c;
        }
    }
    return -1;
}

void TDrawGrid::PaintCell(QPainter& APainter, int ACol, int ARow, const QRect& ARect) const
{
    if (!OnDrawCell) {
        return;
    }
    TGridDrawState state;
    // Depends on the row alone, so the owner sees the whole row as selected; Focused applies to
    // the one current cell.
    state.Selected = ARow == FRow;
    state.Focused = state.Selected && ACol == FCol && hasFocus();
    const TSavedPainterState saved(APainter);
    // Keeps long text out of the neighbouring cells. Set after the save, so the clip is undone
    // even if the owner's drawing throws.
    APainter.setClipRect(ARect);
    OnDrawCell(ACol, ARow, ARect, state, APainter);
}

bool TDrawGrid::viewportEvent(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ToolTip && OnCellHint) {
        const auto* help = static_cast<QHelpEvent*>(AEvent);
        int col = 0;
        int row = 0;
        QString hint;
        if (CellAt(help->pos(), col, row)) {
            RunHandler([&] { hint = OnCellHint(col, row); });
        }
        if (hint.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The cell's rectangle makes Qt hide the tooltip once the mouse leaves that cell.
            QToolTip::showText(help->globalPos(), hint, viewport(), CellRect(col, row));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(AEvent);
}

void TDrawGrid::paintEvent(QPaintEvent* AEvent)
{
    QPainter painter(viewport());
    for (int r = 0; r < FRowCount; ++r) {
        for (int c = 0; c < ColCount(); ++c) {
            const QRect cell = CellRect(c, r);
            if (!cell.intersects(AEvent->rect())) {
                continue;
            }
            try {
                PaintCell(painter, c, r, cell);
            } catch (...) {
                // A cell that cannot be painted stays empty. An error box
                // here would be covered, repainted and raised again without
                // end, so painting reports nothing.
            }
        }
    }
    // Drawn after the cells, whose fills would otherwise cover it.
    if (hasFocus() && FRowCount > 0) {
        const QRect row(CellRect(0, FRow).topLeft(), CellRect(ColCount() - 1, FRow).bottomRight());
        DrawFocusRect(painter, row, palette().color(QPalette::WindowText));
    }
}

void TDrawGrid::resizeEvent(QResizeEvent* AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    // The ranges come before the pending scroll: a scroll bar limits its value to its range, so
    // the old range could hold the row out of view.
    UpdateScrollBars();
    if (FScrollToRowPending) {
        FScrollToRowPending = false;
        ScrollIntoView(FRow);
    }
}

void TDrawGrid::scrollContentsBy(int, int)
{
    // Cells are placed from the scroll values while painting, so a full repaint is enough and the
    // distances are not needed.
    viewport()->update();
}

void TDrawGrid::UpdateScrollBars()
{
    const QSize area = viewport()->size();
    // Content of 600 in a viewport of 400 gives a range of 0 to 200; content that fits gives 0, so
    // there is nothing to scroll.
    horizontalScrollBar()->setRange(0, std::max(ContentWidth() - area.width(), 0));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setRange(0, std::max(ContentHeight() - area.height(), 0));
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(FDefaultRowHeight + GridLineWidth);
    viewport()->update();
}

void TDrawGrid::ScrollIntoView(int ARow)
{
    const int top = ARow * (FDefaultRowHeight + GridLineWidth);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls no further than needed. With rows of 60, a line of 1 and a viewport of 219, row 5
    // spans 305 to 365, so from 0 the bar goes to 146. A row above the view is aligned to the top
    // instead.
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (top + FDefaultRowHeight > bar->value() + viewport()->height()) {
        bar->setValue(top + FDefaultRowHeight - viewport()->height());
    }
}

bool TDrawGrid::SelectCell(int ACol, int ARow)
{
    bool canSelect = true;
    if (OnSelectCell) {
        // Asked before anything changes, so a refusal or an exception leaves the current cell as
        // it was.
        OnSelectCell(ACol, ARow, canSelect);
    }
    if (canSelect) {
        FCol = ACol;
        FRow = ARow;
        ScrollIntoView(ARow);
        viewport()->update();
    }
    return canSelect;
}

void TDrawGrid::mousePressEvent(QMouseEvent* AEvent)
{
    RunHandler([&] {
        if (AEvent->button() != Qt::LeftButton) {
            return;
        }
        setFocus(Qt::MouseFocusReason);
        const QPoint at = AEvent->position().toPoint();
        // Tested before the cells, so a press close to a column line starts a drag and selects
        // nothing. The assignment also stores -1 when no line is near.
        if (FColSizing && (FSizingCol = SizingColumnAt(at.x())) >= 0) {
            FSizingStartX = at.x();
            FSizingStartWidth = ColWidths(FSizingCol);
            return;
        }
        int col = 0;
        int row = 0;
        if (CellAt(at, col, row)) {
            // A click always counts as a choice, also on the current row.
            SelectCell(col, row);
        }
    });
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* AEvent)
{
    const QPoint at = AEvent->position().toPoint();
    if (FSizingCol >= 0) {
        // Worked out from the start of the drag and not from the last move, so the line stays with
        // the mouse after the minimum was reached. Starting at x = 100 with width 250, x = 80
        // gives 230.
        SetColWidths(FSizingCol, std::max(FSizingStartWidth + at.x() - FSizingStartX, MinimumColWidth));
        return;
    }
    if (FColSizing && SizingColumnAt(at.x()) >= 0) {
        viewport()->setCursor(Qt::SplitHCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void TDrawGrid::mouseReleaseEvent(QMouseEvent*)
{
    FSizingCol = -1;
}

void TDrawGrid::keyPressEvent(QKeyEvent* AEvent)
{
    // Without rows the clamp below would have an upper bound of -1.
    if (FRowCount == 0) {
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    // At least 1, so that the page keys still move when the viewport is lower than one row.
    const int rowsPerPage = std::max(viewport()->height() / (FDefaultRowHeight + GridLineWidth), 1);
    int row = FRow;
    switch (AEvent->key()) {
    case Qt::Key_Up: row = FRow - 1; break;
    case Qt::Key_Down: row = FRow + 1; break;
    case Qt::Key_PageUp: row = FRow - rowsPerPage; break;
    case Qt::Key_PageDown: row = FRow + rowsPerPage; break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = FRowCount - 1; break;
    default:
        // Other keys are left to the base class, so that keys such as Escape can still reach the
        // dialog.
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
    row = std::clamp(row, 0, FRowCount - 1);
    // Unlike a click, a key that leaves the row where it is does not call SelectCell: Up on row 0
    // records no choice.
    if (row != FRow) {
        RunHandler([&] { SelectCell(FCol, row); });
    }
}

void TDrawGrid::focusInEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusInEvent(AEvent);
    // The focus rectangle and the Focused state depend on hasFocus, so gaining or losing focus
    // needs a repaint.
    viewport()->update();
}

void TDrawGrid::focusOutEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusOutEvent(AEvent);
    viewport()->update();
}

}  // namespace keurvink
