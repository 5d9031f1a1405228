#pragma once

#include <QString>
#include <QTreeWidget>

namespace cf {

// A list of keyed, captioned groups of keyed, captioned check settings, as the group editor's
// station-database options need: cleared, filled group by group, and read back by key.
class ListSettings : public QTreeWidget {
    Q_OBJECT
public:
    explicit ListSettings(QWidget* parent = nullptr);

    void Clear();
    // Adds a group heading; the settings of the group hang under the node it returns (owned by the list).
    QTreeWidgetItem* AddGroup(const QString& key, const QString& caption);
    // Adds one check setting under the group node; nothing without a node.
    QTreeWidgetItem* AddSetting(QTreeWidgetItem*& groupNode, const QString& key, const QString& caption,
                                bool value);
    // The current check state of the setting with that key; False when there is none.
    bool Value(const QString& key) const;
    // Changes a setting's check state as the user's click does; False when there is no such setting.
    bool SetValue(const QString& key, bool value);

private:
    QTreeWidgetItem* findSetting(const QString& key) const;
};

} // namespace cf
