/*
 * Builds a two-level tree, headings on top and check settings below them, with each node's key in
 * its item data. AddGroup must come before AddSetting, which needs the heading's node; Value and
 * SetValue then both go through findSetting.
 */
#include "ui/listsettings.h"

#include <QHeaderView>
#include <memory>

namespace cf {

namespace {
constexpr int kKeyRole = Qt::UserRole;
} // namespace

ListSettings::ListSettings(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setRootIsDecorated(false);
    // Stops the user from folding a group; setExpanded from code still works.
    setItemsExpandable(false);
}

void ListSettings::Clear() {
    clear();
}

QTreeWidgetItem* ListSettings::AddGroup(const QString& key, const QString& caption) {
    auto node = std::make_unique<QTreeWidgetItem>(QStringList{caption});
    node->setData(0, kKeyRole, key);
    // Without the selectable and checkable flags a heading can be neither selected nor ticked.
    node->setFlags(Qt::ItemIsEnabled);
    QFont bold = node->font(0);
    bold.setBold(true);
    node->setFont(0, bold);
    QTreeWidgetItem* added = node.release(); // the list owns its rows
    addTopLevelItem(added);
    // Expanding has an effect only once the item is in the tree, so this must follow
    // addTopLevelItem.
    added->setExpanded(true);
    return added;
}

QTreeWidgetItem* ListSettings::AddSetting(QTreeWidgetItem*& groupNode, const QString& key,
                                          const QString& caption, bool value) {
    if (!groupNode)
        return nullptr;
    auto setting = std::make_unique<QTreeWidgetItem>(QStringList{caption});
    setting->setData(0, kKeyRole, key);
    setting->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    setting->setCheckState(0, value ? Qt::Checked : Qt::Unchecked);
    QTreeWidgetItem* added = setting.release(); // the group node owns it
    groupNode->addChild(added);
    return added;
}

// Searches only the level below the headings, so a group's key is not found here. If a key occurs
// twice, the first one in list order is used.
QTreeWidgetItem* ListSettings::findSetting(const QString& key) const {
    for (int g = 0; g < topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = topLevelItem(g);
        for (int s = 0; s < group->childCount(); ++s) {
            if (group->child(s)->data(0, kKeyRole).toString() == key)
                return group->child(s);
        }
    }
    return nullptr;
}

bool ListSettings::Value(const QString& key) const {
    const QTreeWidgetItem* setting = findSetting(key);
    return setting && setting->checkState(0) == Qt::Checked;
}

bool ListSettings::SetValue(const QString& key, bool value) {
    QTreeWidgetItem* setting = findSetting(key);
    if (!setting)
        return false;
    setting->setCheckState(0, value ? Qt::Checked : Qt::Unchecked);
    return true;
}

} // namespace cf
