// The relay window's form: a status label above the connect button.
#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

// Holds plain pointers and deletes nothing: the widgets and the layout belong to the widget given
// to setupUi, which must be called before any of them is used.
class Ui_MoteRelay {
  public:
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* MoteRelayStatus = nullptr;
    QPushButton* ConnectButton = nullptr;

    void setupUi(QWidget* MoteRelay) {
        if (MoteRelay->objectName().isEmpty())
            MoteRelay->setObjectName("MoteRelay");
        MoteRelay->resize(400, 94);
        QIcon icon;
        icon.addFile(QString::fromUtf8(":/newPrefix/ovix-wii.svg"), QSize(), QIcon::Normal, QIcon::Off);
        MoteRelay->setWindowIcon(icon);
        verticalLayout = new QVBoxLayout(MoteRelay);
        verticalLayout->setObjectName("verticalLayout");
        MoteRelayStatus = new QLabel(MoteRelay);
        MoteRelayStatus->setObjectName("MoteRelayStatus");
        MoteRelayStatus->setScaledContents(false);
        MoteRelayStatus->setAlignment(Qt::AlignCenter);
        verticalLayout->addWidget(MoteRelayStatus);
        ConnectButton = new QPushButton(MoteRelay);
        // connectSlotsByName matches this name to on_ConnectButton_pressed, so renaming it breaks
        // the link without a compile error.
        ConnectButton->setObjectName("ConnectButton");
        verticalLayout->addWidget(ConnectButton);
        retranslateUi(MoteRelay);
        // Searches the existing children by object name, so it has to follow their creation and
        // naming.
        QMetaObject::connectSlotsByName(MoteRelay);
    }

    // Puts back the starting texts whatever the connection state, so a later call would overwrite
    // what update_state has shown.
    void retranslateUi(QWidget* MoteRelay) {
        MoteRelay->setWindowTitle(QCoreApplication::translate("MoteRelay", "Moterelay", nullptr));
        MoteRelayStatus->setText(QCoreApplication::translate("MoteRelay", "Disconnected", nullptr));
        ConnectButton->setText(QCoreApplication::translate("MoteRelay", "Connect", nullptr));
    }
};
