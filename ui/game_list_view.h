// The game window's list: one set of rows shown either as icons (each game
// a badge with its first character and its name below) or as a report with
// columns. Both views share the rows and the selection.
#pragma once

#include <QStackedWidget>
#include <QStringList>

#include <optional>

class QListView;
class QStandardItemModel;
class QTreeView;

class GameListView : public QStackedWidget {
    Q_OBJECT

public:
    explicit GameListView(QWidget* parent = nullptr);

    void set_report(bool report);
    bool is_report() const;
    // The report's column captions and widths; set once.
    void set_columns(const QStringList& captions, const QList<int>& widths);
    // How many columns have captions (0 before set_columns).
    int column_count() const;

    void clear_rows();
    // A row: its caption, the report's further columns, and the value it carries.
    void add_row(const QString& caption, const QStringList& subitems, qulonglong value);
    int row_count() const;
    QString caption(int row) const;
    QStringList subitems(int row) const;

    // The value of the selected row, nullopt when none is selected.
    std::optional<qulonglong> selected_value() const;
    void select_row(int row);

signals:
    void row_double_clicked();
    void selection_changed();

private:
    QStandardItemModel* m_model;
    QListView* m_icons;
    QTreeView* m_report;
    int m_columns = 0;
};
