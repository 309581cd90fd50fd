#pragma once
// A grid whose cells its owner paints: columns of set widths, rows of one
// height, one current row that is selected as a whole, column widths the
// user may drag, and no fixed header rows or columns. The owner hears of
// every cell the user picks, by mouse (also the current row again) or by
// keyboard.
#include <QAbstractScrollArea>
#include <QRect>
#include <functional>
#include <vector>

namespace keurvink {

struct TGridDrawState {
    bool Selected = false;  // the cell lies in the current row
    bool Focused = false;   // the current cell of a grid that has the focus
};

class TDrawGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TDrawGrid(QWidget* AParent = nullptr);

    int ColCount() const noexcept { return static_cast<int>(FColWidths.size()); }
    void SetColCount(int AValue);
    int RowCount() const noexcept { return FRowCount; }
    void SetRowCount(int AValue);
    int DefaultRowHeight() const noexcept { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int AValue);
    int ColWidths(int ACol) const { return FColWidths.at(static_cast<std::size_t>(ACol)); }
    void SetColWidths(int ACol, int AValue);
    // Lets the user drag the line right of a column to resize it.
    bool ColSizing() const noexcept { return FColSizing; }
    void SetColSizing(bool AValue) { FColSizing = AValue; }

    int Row() const noexcept { return FRow; }
    int Col() const noexcept { return FCol; }
    // Makes ARow the current row without asking the owner (OnSelectCell
    // does not run) and scrolls it into view.
    void SetRow(int ARow);

    // The rectangle of a cell in viewport coordinates.
    QRect CellRect(int ACol, int ARow) const;
    // The cell at a viewport point, or false when the point is on no cell.
    bool CellAt(const QPoint& APoint, int& ACol, int& ARow) const;

    // Paints one cell through OnDrawCell, with the state the grid would give
    // it now.
    void PaintCell(QPainter& APainter, int ACol, int ARow, const QRect& ARect) const;

    std::function<void(int ACol, int ARow, const QRect& ARect, TGridDrawState AState, QPainter& APainter)> OnDrawCell;
    // ACanSelect starts true; the owner may refuse the move.
    std::function<void(int ACol, int ARow, bool& ACanSelect)> OnSelectCell;
    // The hint shown when the mouse rests on a cell: what the cell may not
    // have room for. Empty shows none.
    std::function<QString(int ACol, int ARow)> OnCellHint;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    bool viewportEvent(QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    static constexpr int GridLineWidth = 1;

    int ColumnLeft(int ACol) const;
    int ContentWidth() const;
    int ContentHeight() const;
    // The column whose right-hand line lies under the x coordinate, or -1.
    int SizingColumnAt(int AX) const;
    void UpdateScrollBars();
    // Asks the owner, then makes the cell current; true when it did.
    bool SelectCell(int ACol, int ARow);
    void ScrollIntoView(int ARow);

    std::vector<int> FColWidths{64, 64, 64, 64, 64};
    int FRowCount = 5;
    int FDefaultRowHeight = 24;
    bool FColSizing = false;
    int FRow = 0;
    int FCol = 0;
    bool FScrollToRowPending = false;
    int FSizingCol = -1;
    int FSizingStartX = 0;
    int FSizingStartWidth = 0;
};

}  // namespace keurvink
