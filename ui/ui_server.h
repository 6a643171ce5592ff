// The server window: server types on the left, the nodes of the selected type
// on the right with live delay, users and loss, refreshed once a second by
// short probes; the automatic choice of the best node; the check of a node on OK.
#pragma once

#include "servers/server_choice.h"
#include "ui/skinned_window.h"

#include <functional>
#include <memory>

class PictureButton;
class QCheckBox;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class ShortProber;
struct TypeTreeNode;

class Tfui_server : public SkinnedWindow, private ServerChoiceView {
    Q_OBJECT

public:
    explicit Tfui_server(QWidget* parent = nullptr);
    ~Tfui_server() override;

    void tv1Change();
    void btnServerTestSpeedClick();
    void lv1ColumnClick(int column);
    void rzchckbx1Click();
    void lv1Click();
    void btnServerOkClick();
    void btnServerCancelClick();

    QTreeWidget* type_tree() const { return tv1; }
    QTreeWidget* node_list() const { return lv1; }
    QCheckBox* auto_box() const { return rzchckbx1; }
    bool refreshing() const;
    // A best-node choice or a node check runs on a worker thread.
    bool busy() const;
    // Selects the tree node of `type_id` and loads its nodes; false when there is none.
    bool select_type(const std::string& type_id);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rzfrmshpServerFormShow();
    void load_skin();
    void build_tree();
    void add_tree_nodes(QTreeWidgetItem* parent, const std::vector<TypeTreeNode>& nodes);
    void load_type_of(QTreeWidgetItem* item);
    void choose_automatically(std::function<void()> then);
    void set_busy(bool busy);
    void showServerDelay();
    void select_rows_named(const std::string& name);
    void recolour_rows();
    void forget_entries();
    void close_with(int result);

    bool ask(const std::string& text) override;
    void inform(const std::string& text) override;
    void open_pay_page() override;

    QTreeWidget* tv1;
    QTreeWidget* lv1;
    QCheckBox* rzchckbx1;
    PictureButton* btnServerClose;
    PictureButton* btnServerOk;
    PictureButton* btnServerCancel;
    PictureButton* btnServerTest;
    QTimer* tmr2;
    std::unique_ptr<ShortProber> m_prober;
    bool m_tree_built = false;
    bool m_busy = false;
};
