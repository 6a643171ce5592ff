/*
 * Holds one QStandardItemModel that is shown by two views stacked in the widget: an icon list and
 * a column report. Both views also share one selection model, so switching with set_report keeps
 * the rows and the selection. Each row's first cell carries a drawn badge, the caption, and a
 * number stored under a private role, which selected_value reads back. The double-click and
 * selection signals are forwarded so callers never deal with the inner views.
 */
#include "ui/game_list_view.h"

#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// Placed above Qt::UserRole so it cannot clash with the roles Qt itself uses for text and icons.
constexpr int kValueRole = Qt::UserRole + 1;
constexpr int kIconSize = 36;

// A rounded badge with the name's first character, so every game has a
// recognisable icon without shipping a picture per game.
QIcon badge_for(const QString& name)
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, kIconSize);
    fill.setColorAt(0, QColor(0xffb13d));
    fill.setColorAt(1, QColor(0xef8200));
    painter.setBrush(fill);
    painter.setPen(QColor(0xa85800));
    painter.drawRoundedRect(QRectF(0.5, 0.5, kIconSize - 1, kIconSize - 1), 7, 7);
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x24170a));
    // Uses the name's first character in upper case. An empty name gives a badge with no letter.
    painter.drawText(pixmap.rect(), Qt::AlignCenter, name.left(1).toUpper());
    return QIcon(pixmap);
}

}  // namespace

GameListView::GameListView(QWidget* parent)
    : QStackedWidget(parent)
    , m_model(new QStandardItemModel(this))
    , m_icons(new QListView(this))
    , m_report(new QTreeView(this))
{
    m_icons->setModel(m_model);
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setWrapping(true);
    m_icons->setWordWrap(true);
    m_icons->setIconSize(QSize(kIconSize, kIconSize));
    m_icons->setGridSize(QSize(96, 72));
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_report->setModel(m_model);
    // From here on, one selection model serves both views, so a row selected in one shows as
    // selected in the other.
    m_report->setSelectionModel(m_icons->selectionModel());
    m_report->setRootIsDecorated(false);
    m_report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_report->setAllColumnsShowFocus(true);
    addWidget(m_icons);
    addWidget(m_report);
    connect(m_icons, &QAbstractItemView::doubleClicked, this, &GameListView::row_double_clicked);
    connect(m_report, &QAbstractItemView::doubleClicked, this, &GameListView::row_double_clicked);
    // Connected once on the shared selection model, so it fires whichever view is showing.
    connect(m_icons->selectionModel(), &QItemSelectionModel::selectionChanged, this, &GameListView::selection_changed);
}

void GameListView::set_report(bool report)
{
    // The cast gives both branches of the conditional a common pointer type.
    setCurrentWidget(report ? static_cast<QWidget*>(m_report) : m_icons);
}

bool GameListView::is_report() const
{
    return currentWidget() == m_report;
}

void GameListView::set_columns(const QStringList& captions, const QList<int>& widths)
{
    // column_count follows the captions only. Widths are applied for as many columns as are given.
    m_columns = static_cast<int>(captions.size());
    m_model->setHorizontalHeaderLabels(captions);
    for (int column = 0; column < widths.size(); ++column)
        m_report->setColumnWidth(column, widths[column]);
}

int GameListView::column_count() const
{
    return m_columns;
}

void GameListView::clear_rows()
{
    m_model->removeRows(0, m_model->rowCount());
}

void GameListView::add_row(const QString& caption, const QStringList& subitems, qulonglong value)
{
    QList<QStandardItem*> items;
    // The badge is redrawn for every row added. The value rides on the first cell, the one that
    // selected_value reads.
    auto* first = new QStandardItem(badge_for(caption), caption);
    first->setData(value, kValueRole);
    items << first;
    for (const QString& text : subitems)
        items << new QStandardItem(text);
    m_model->appendRow(items);
}

int GameListView::row_count() const
{
    return m_model->rowCount();
}

QString GameListView::caption(int row) const
{
    return m_model->item(row, 0)->text();
}

QStringList GameListView::subitems(int row) const
{
    QStringList texts;
    // Starts after the caption column and skips missing cells. A row with fewer subitems than
    // columns gives a shorter list, not blanks.
    for (int column = 1; column < m_model->columnCount(); ++column)
        if (const QStandardItem* item = m_model->item(row, column))
            texts << item->text();
    return texts;
}

std::optional<qulonglong> GameListView::selected_value() const
{
    const QModelIndexList rows = m_icons->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    // When several rows are selected, only the first one's value is returned.
    return m_model->item(rows.first().row(), 0)->data(kValueRole).toULongLong();
}

void GameListView::select_row(int row)
{
    // ClearAndSelect with Rows replaces any selection with the whole row, across every column of
    // the report.
    m_icons->selectionModel()->select(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
