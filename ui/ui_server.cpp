/*
 * Shows the server-choice dialog: a tree of server types on the left and, on the right, one row
 * per address of each node of the chosen type, refreshed once a second with delay, user count and
 * loss. Picking a tree node resets the old rows' loss counters, reloads the server list's
 * selection and rebuilds the rows. A one-second timer sends a probe per row and then redraws the
 * figures. The automatic choice and the OK check each run on a worker from a snapshot while
 * set_busy locks the controls and pauses the prober. The server list can free its entries at any
 * time, and forget_entries then detaches every row and probe slot from them.
 */
#include "ui/ui_server.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/settings_files.h"
#include "servers/server_view.h"
#include "servers/short_probe.h"
#include "ui/async_task.h"
#include "ui/message_box.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/web_page.h"
#include "ui/window_message.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <charconv>

namespace {

constexpr int kRefreshMs = 1000;
// Passed with kMsgRefreshSelection when an OK check succeeds, so the main window refreshes its
// shown selection.
constexpr intptr_t kRefreshSelection = 3;
enum Column { kName,
              kPay,
              kDelay,
              kUsers,
              kLoss };

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// The id of the server type a tree node shows.
std::string type_id_of(const QTreeWidgetItem* item)
{
    return item->data(0, Qt::UserRole).toString().toStdString();
}

// The numeric value of a node name; a name that is not a number counts as 0.
long long name_number(const QString& name)
{
    const std::string text = name.toStdString();
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// One row: one address of one node.
class ServerRow : public QTreeWidgetItem {
public:
    explicit ServerRow(TSpeeding* entry)
        : m_entry(entry)
    {
    }

    TSpeeding* entry() const { return m_entry; }
    void forget() { m_entry = nullptr; }

    // The static_cast assumes every row of lv1 is a ServerRow, which holds because tv1Change is
    // the only place rows are added. Names sort by number, users by count, and the other columns
    // by case-insensitive text.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const auto& row = static_cast<const ServerRow&>(other);
        switch (column) {
        case kName: return name_number(text(kName)) < name_number(other.text(kName));
        case kUsers: return users() < row.users();
        default: return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
        }
    }

private:
    // The user count the row shows.
    int64_t users() const { return m_entry ? shown_users(*m_entry->serv, m_entry->stat->online) : 0; }

    TSpeeding* m_entry;
};

// Valid only for items of lv1; tree items of tv1 are plain QTreeWidgetItems.
ServerRow* row_of(QTreeWidgetItem* item)
{
    return static_cast<ServerRow*>(item);
}

}  // namespace

Tfui_server::Tfui_server(QWidget* parent)
    : SkinnedWindow(parent)
    , tv1(new QTreeWidget(this))
    , lv1(new QTreeWidget(this))
    , rzchckbx1(new QCheckBox(QStringLiteral("自动选择最佳节点"), this))
    , btnServerClose(new PictureButton(this))
    , btnServerOk(new PictureButton(this))
    , btnServerCancel(new PictureButton(this))
    , btnServerTest(new PictureButton(this))
    , tmr2(new QTimer(this))
    , m_prober(std::make_unique<ShortProber>())
{
    setWindowTitle(QStringLiteral("选择服务器"));
    resize(600, 440);
    setModal(true);
    tv1->setHeaderHidden(true);
    lv1->setRootIsDecorated(false);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv1->setHeaderLabels({QStringLiteral("服务器名称"), QStringLiteral("付费类型"), QStringLiteral("延迟"),
                          QStringLiteral("人数"), QStringLiteral("丢包率")});
    for (const auto& [column, width] : {std::pair{kName, 100}, {kPay, 70}, {kDelay, 60}, {kUsers, 60}, {kLoss, 60}})
        lv1->setColumnWidth(column, width);
    lv1->header()->setSectionsClickable(true);
    btnServerOk->setText(QStringLiteral("确定"));
    btnServerCancel->setText(QStringLiteral("取消"));
    btnServerTest->setText(QStringLiteral("测速"));
    btnServerClose->setText(QStringLiteral("×"));

    // Positions on the skin picture (see data/skins/README.md).
    tv1->setGeometry(16, 46, 170, 334);
    lv1->setGeometry(192, 46, 392, 334);
    btnServerClose->setGeometry(568, 4, 28, 22);
    btnServerTest->setGeometry(12, 404, 80, 28);
    rzchckbx1->setGeometry(104, 407, 150, 22);
    btnServerOk->setGeometry(418, 404, 80, 28);
    btnServerCancel->setGeometry(508, 404, 80, 28);

    tmr2->setInterval(kRefreshMs);
    // The refresh tick and the test button run the same probe-and-show step.
    connect(tmr2, &QTimer::timeout, this, &Tfui_server::btnServerTestSpeedClick);
    connect(btnServerTest, &QAbstractButton::clicked, this, &Tfui_server::btnServerTestSpeedClick);
    connect(tv1, &QTreeWidget::itemSelectionChanged, this, &Tfui_server::tv1Change);
    connect(lv1->header(), &QHeaderView::sectionClicked, this, &Tfui_server::lv1ColumnClick);
    connect(lv1, &QTreeWidget::itemClicked, this, &Tfui_server::lv1Click);
    // A double-click confirms the row as the OK button does.
    connect(lv1, &QTreeWidget::itemDoubleClicked, this, &Tfui_server::btnServerOkClick);
    connect(rzchckbx1, &QAbstractButton::clicked, this, &Tfui_server::rzchckbx1Click);
    connect(btnServerOk, &QAbstractButton::clicked, this, &Tfui_server::btnServerOkClick);
    connect(btnServerCancel, &QAbstractButton::clicked, this, &Tfui_server::btnServerCancelClick);
    connect(btnServerClose, &QAbstractButton::clicked, this, &Tfui_server::btnServerCancelClick);
    // The list's hook points at this window; the destructor clears it so a later freeing does not
    // call into a destroyed dialog.
    server_list().on_entries_freed = [this] { forget_entries(); };
}

Tfui_server::~Tfui_server()
{
    server_list().on_entries_freed = nullptr;
    tmr2->stop();
}

bool Tfui_server::refreshing() const
{
    return tmr2->isActive();
}

void Tfui_server::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    rzfrmshpServerFormShow();
}

void Tfui_server::load_skin()
{
    SkinLoader skin(current_skin_folder());
    apply_shape(skin.picture(QStringLiteral("server.png")));
    btnServerClose->load_pictures(skin, QStringLiteral("serverclose"));
    btnServerOk->load_pictures(skin, QStringLiteral("serverok"));
    btnServerCancel->load_pictures(skin, QStringLiteral("servercancel"));
    btnServerTest->load_pictures(skin, QStringLiteral("servertest"));
    setStyleSheet(edition_style_sheet(g_context->versionType));
    centre_on_owner();
    report_missing(skin);
}

void Tfui_server::rzfrmshpServerFormShow()
{
    // The skin is reloaded on every show, while build_tree fills the tree only the first time.
    load_skin();
    build_tree();
    if (g_context->servauto) {
        rzchckbx1->setChecked(true);
        // The first type of the tree is shown once the automatic choice has ended, as if the list was clicked.
        choose_automatically([this] {
            // The first type is the first child of the first top-level node. Outside the free
            // trial the tree has one more level, so the grandchild is taken. lv1Click then clears
            // the automatic flag and unticks the box.
            QTreeWidgetItem* first = tv1->topLevelItem(0) ? tv1->topLevelItem(0)->child(0) : nullptr;
            if (first && !is_free_trial())
                first = first->child(0);
            if (first)
                load_type_of(first);
            lv1Click();
        });
    } else {
        rzchckbx1->setChecked(false);
        // Without a matching saved type the rows stay as they were and nothing is selected.
        if (select_type(g_context->serverType))
            select_rows_named(g_context->servname);
    }
    // When the automatic choice has made the window busy, the timer is started by set_busy(false)
    // once the worker ends.
    if (!m_busy)
        tmr2->start();
}

void Tfui_server::build_tree()
{
    // Type nodes come from the server list once per window. Later shows keep the old tree even if
    // the types changed.
    if (m_tree_built)
        return;
    m_tree_built = true;
    add_tree_nodes(nullptr, build_type_tree(server_list().types, is_free_trial()));
    tv1->expandAll();
}

void Tfui_server::add_tree_nodes(QTreeWidgetItem* parent, const std::vector<TypeTreeNode>& nodes)
{
    for (const TypeTreeNode& node : nodes) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tv1);
        item->setText(0, qt(node.type.name));
        item->setData(0, Qt::UserRole, qt(node.type.id));
        add_tree_nodes(item, node.children);
    }
}

bool Tfui_server::select_type(const std::string& type_id)
{
    // Walks the whole tree depth-first; the first node with the id wins.
    for (QTreeWidgetItemIterator it(tv1); *it; ++it) {
        if (type_id_of(*it) == type_id) {
            load_type_of(*it);
            return true;
        }
    }
    return false;
}

// Selecting the item that is already selected emits no signal, and the rows
// may have been dropped meanwhile (the node lists reloaded while the window
// was hidden): so the type is loaded here, not by the selection signal.
void Tfui_server::load_type_of(QTreeWidgetItem* item)
{
    {
        const QSignalBlocker quiet(tv1);
        tv1->setCurrentItem(item);
    }
    tv1Change();
}

void Tfui_server::tv1Change()
{
    QTreeWidgetItem* item = tv1->currentItem();
    if (!item)
        return;
    int level = 0;
    // The depth is counted only for the log line.
    for (QTreeWidgetItem* up = item; up->parent(); up = up->parent())
        ++level;
    log("quillon.server", "tv1.selected.level: " + std::to_string(level));
    // The timer and the prober stop while rows are torn down, so no probe or redraw sees a
    // half-built list.
    tmr2->stop();
    m_prober->suspend();
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        if (TSpeeding* entry = row_of(lv1->topLevelItem(i))->entry()) {
            // Zeroing the counters makes the loss figures start afresh the next time these entries
            // are shown.
            entry->totalTime = 0;
            entry->effectTime = 0;
        }
    }
    // clear() deletes the row items only; the TSpeeding entries belong to the server list.
    lv1->clear();
    load_selection(type_id_of(item));
    // Rows are added in the order of server_list().selection; sorting happens only when a header
    // is clicked.
    lv1->setSortingEnabled(false);
    for (TSpeeding* entry : server_list().selection) {
        const Tserver_v1& node = *entry->serv;
        auto* row = new ServerRow(entry);
        std::string pay;
        servpay2str(node.pay, pay);
        row->setText(kName, qt(node.servername));
        row->setText(kPay, qt(pay));
        row->setText(kDelay, qt(delay_when_built(entry->stat->time)));
        row->setText(kUsers, qt(users_text(node, entry->stat->online)));
        row->setText(kLoss, qt(loss_when_built(entry->totalTime, entry->effectTime)));
        lv1->addTopLevelItem(row);
        log("quillon.ui_server", "testspeed, server: " + node.servername + ", online: " + std::to_string(entry->stat->online) + ", time: " + std::to_string(entry->stat->time));
    }
    recolour_rows();
    m_prober->resume();
    if (isVisible())
        tmr2->start();
}

void Tfui_server::btnServerTestSpeedClick()
{
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        // Rows whose entry was forgotten are skipped; each other row gets one probe to the address
        // probe_address gives for the current local line.
        TSpeeding* entry = row_of(lv1->topLevelItem(i))->entry();
        if (entry)
            m_prober->send(*entry, probe_address(*entry->serv, g_context->localnet_1));
    }
    showServerDelay();
}

void Tfui_server::showServerDelay()
{
    // Holds the prober's figures lock while each entry's time, online count and loss counters are
    // read.
    std::lock_guard guard(m_prober->figures_lock());
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lv1->topLevelItem(i);
        const TSpeeding* entry = row_of(row)->entry();
        if (!entry)
            continue;
        row->setText(kDelay, qt(delay_on_tick(entry->stat->time)));
        row->setText(kUsers, qt(users_text(*entry->serv, entry->stat->online)));
        row->setText(kLoss, qt(loss_on_tick(entry->totalTime, entry->effectTime)));
    }
}

void Tfui_server::lv1ColumnClick(int column)
{
    lv1->sortItems(column, Qt::AscendingOrder);
    // The bands follow row positions, so they are redrawn after every sort.
    recolour_rows();
}

// Odd rows get a light band; paid nodes are written in green.
void Tfui_server::recolour_rows()
{
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lv1->topLevelItem(i);
        const QColor background = i % 2 ? QColor(0xEE, 0xF8, 0xFD) : QColor(Qt::white);
        // Only rows whose pay text is exactly the free label stay black.
        const QColor text = row->text(kPay) == QStringLiteral("免费") ? QColor(Qt::black) : QColor(0x00, 0x80, 0x00);
        for (int column = 0; column < lv1->columnCount(); ++column) {
            row->setBackground(column, background);
            row->setForeground(column, text);
        }
    }
}

void Tfui_server::select_rows_named(const std::string& name)
{
    for (int i = 0; i < lv1->topLevelItemCount(); ++i)
        lv1->topLevelItem(i)->setSelected(lv1->topLevelItem(i)->text(kName) == qt(name));
}

void Tfui_server::rzchckbx1Click()
{
    choose_automatically({});
}

// The auto box's procedure; `then` runs once it has ended, whichever way.
void Tfui_server::choose_automatically(std::function<void()> then)
{
    // Every path ends in finish, so a `then` passed from the show step always runs, refusal
    // included.
    const auto finish = [then] {
        if (then)
            then();
    };
    // The box stays disabled until the outcome is known, so a second click cannot start a second
    // choice.
    rzchckbx1->setEnabled(false);
    if (!rzchckbx1->isChecked()) {
        rzchckbx1->setEnabled(true);
        return finish();
    }
    // Ticking sets the automatic flag at once; it stays set if no node is found or the choice is
    // refused.
    g_context->servauto = true;
    if (const std::optional<std::string> refusal = automatic_choice_refusal()) {
        // The box stays ticked and disabled.
        if (ask(*refusal))
            open_pay_page();
        return finish();
    }
    set_busy(true);
    // The snapshot is taken here on the window's thread; only the copy is handed to
    // choose_best_node.
    auto choose = [snapshot = ChoiceSnapshot::take()]() mutable {
        snapshot.chosen = choose_best_node(snapshot);
        return snapshot;
    };
    run_then_callback(this, std::move(choose), [this, finish](const ChoiceSnapshot& result) {
        set_busy(false);
        store_detected_line(result);
        if (const std::optional<ChosenNode>& best = result.chosen) {
            // A found node ends automatic mode and is shown as if picked by hand. The type id is
            // trimmed first, because select_type compares ids exactly.
            g_context->servauto = false;
            const std::string type_id = QString::fromStdString(best->node.serverType).trimmed().toStdString();
            if (select_type(type_id))
                select_rows_named(best->node.servername);
        }
        rzchckbx1->setEnabled(true);
        finish();
    });
}

// While a choice or a check runs on a worker, the user can neither change
// the lists nor close the window, and the refresh stops: the worker probes
// the same entries.
void Tfui_server::set_busy(bool busy)
{
    m_busy = busy;
    for (QWidget* control : std::initializer_list<QWidget*>{
             tv1, lv1, rzchckbx1, btnServerOk, btnServerCancel, btnServerClose, btnServerTest})
        control->setEnabled(!busy);
    if (busy) {
        tmr2->stop();
        m_prober->suspend();
        return;
    }
    m_prober->resume();
    if (isVisible())
        tmr2->start();
}

bool Tfui_server::busy() const
{
    return m_busy;
}

void Tfui_server::lv1Click()
{
    // Any row click, and the automatic choice's show step, turns automatic mode off and unticks
    // the box.
    g_context->servauto = false;
    rzchckbx1->setChecked(false);
}

void Tfui_server::btnServerOkClick()
{
    // Covers a double-click arriving while a worker runs.
    if (m_busy)
        return;
    QTreeWidgetItem* selected = lv1->selectedItems().isEmpty() ? nullptr : lv1->selectedItems().front();
    // In automatic mode a missing selection is allowed, and a selection is not applied.
    if (!selected && !g_context->servauto) {
        show_information(this, QStringLiteral("提示"), QStringLiteral("请选择加速节点！"));
        return;
    }
    if (!g_context->servauto && selected) {
        TSpeeding* entry = row_of(selected)->entry();
        // Reached when the entries were freed while the row stayed selected.
        if (!entry) {
            log("fui_server.btnokclick", "lv.selected.data = nil!");
            return;
        }
        // A choice made too soon after the last one still closes the dialog with result 1, but the
        // check is skipped.
        if (choose_listed_node(*entry->serv, std::chrono::steady_clock::now()) == ListedChoice::too_soon) {
            show_information(this, QStringLiteral("提示"), QStringLiteral("操作过于频繁，请稍后再尝试..."));
            close_with(1);
            return;
        }
    }
    set_busy(true);
    run_then_callback(
        this, [snapshot = ChoiceSnapshot::take()] { return run_ok_check(snapshot); },
        [this](const OkCheck& outcome) {
            set_busy(false);
            // Settings are saved and the main window told only when finish_ok_check returns 1; the
            // dialog closes with 1 either way.
            if (finish_ok_check(outcome, *this) == 1) {
                save_user_ini(g_context->account);
                post_to_main_window(kMsgRefreshSelection, kRefreshSelection, 0);
                log("quillon.ui_server", "servername: " + g_context->servname + ", serverip: " + g_context->servip);
                g_context->serverChanged = true;
            }
            close_with(1);
        });
}

void Tfui_server::btnServerCancelClick()
{
    close_with(2);
}

// Escape and the window manager's close end here: they close as the close
// button does, and like it do nothing while a choice or a check runs.
void Tfui_server::reject()
{
    if (!m_busy)
        close_with(2);
}

void Tfui_server::close_with(int result)
{
    // The timer stops before done() so no tick probes while the dialog is closing; OK paths end
    // with 1, cancel paths with 2.
    tmr2->stop();
    done(result);
}

// The entries are about to be freed: no row and no probe slot may keep one.
void Tfui_server::forget_entries()
{
    // Probe slots are cleared first, then each row drops its pointer before the items are deleted.
    // This keeps sorting, users() and later refresh ticks from reading freed entries.
    m_prober->clear_slots();
    for (int i = 0; i < lv1->topLevelItemCount(); ++i)
        row_of(lv1->topLevelItem(i))->forget();
    lv1->clear();
}

bool Tfui_server::ask(const std::string& text)
{
    // These three answer the choice logic: the automatic choice's refusal and finish_ok_check call
    // back through them.
    return ask_yes_no(this, QStringLiteral("提示"), qt(text));
}

void Tfui_server::inform(const std::string& text)
{
    show_information(this, QStringLiteral("提示"), qt(text));
}

void Tfui_server::open_pay_page()
{
    open_web_page(this, pay_page_url());
}
