# Most of a compile here is reading Qt's headers. The libraries of each
# kind share one precompiled header of the Qt (and standard) headers they
# use most: QtCore for the core layers, QtCore, QtGui and QtWidgets for the
# window's. A small library of its own makes each header once per build
# tree, and the others reuse it (REUSE_FROM). gcc and clang take a header
# made with the same flags and with no definition that differs: the
# libraries here share every flag (they are set for the whole tree), and
# those that reuse a header define at most more than its maker (more Qt
# modules, the version), never something else.
#
# A library is given only the header of its own kind: a core library never
# sees the widgets' headers without including them, so that the layers'
# rules stay visible in the code. -DVAROLUX_PCH=OFF builds without.

option(VAROLUX_PCH "Precompile the Qt headers the libraries share" ON)

set(VAROLUX_PCH_CORE_HEADERS
    <algorithm> <cmath> <cstdint> <cstring> <functional> <memory> <mutex> <vector>
    <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDate> <QtCore/QDateTime>
    <QtCore/QDebug> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QHash>
    <QtCore/QMap> <QtCore/QObject> <QtCore/QPointer> <QtCore/QSet> <QtCore/QString>
    <QtCore/QStringList> <QtCore/QTimer> <QtCore/QVariant> <QtCore/QVector>)

# What the window's files include most, and what its form's generated
# header includes.
set(VAROLUX_PCH_WIDGETS_HEADERS
    ${VAROLUX_PCH_CORE_HEADERS}
    <QtGui/QColor> <QtGui/QIcon> <QtGui/QPainter> <QtGui/QPixmap> <QtGui/QTextDocument>
    <QtWidgets/QAction> <QtWidgets/QApplication> <QtWidgets/QCheckBox> <QtWidgets/QComboBox>
    <QtWidgets/QDateEdit> <QtWidgets/QDialog> <QtWidgets/QFileDialog> <QtWidgets/QFormLayout>
    <QtWidgets/QFrame> <QtWidgets/QGraphicsView> <QtWidgets/QGridLayout>
    <QtWidgets/QGroupBox> <QtWidgets/QHBoxLayout> <QtWidgets/QHeaderView>
    <QtWidgets/QLCDNumber> <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMainWindow>
    <QtWidgets/QMenu> <QtWidgets/QMenuBar> <QtWidgets/QMessageBox> <QtWidgets/QPushButton>
    <QtWidgets/QRadioButton> <QtWidgets/QScrollArea> <QtWidgets/QSpacerItem>
    <QtWidgets/QStatusBar> <QtWidgets/QStyle> <QtWidgets/QTabWidget>
    <QtWidgets/QTableWidget> <QtWidgets/QToolButton> <QtWidgets/QVBoxLayout>
    <QtWidgets/QWidget>)

# Makes the shared header `name` of `headers` for libraries linking `libs`.
function(varolux_pch_maker name libs headers)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// Only the precompiled header is made of this library.\n")
    endif()
    add_library(${name} OBJECT ${source})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${name} PRIVATE ${libs})
    target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# The libraries `ARGN` reuse the shared header `maker`.
function(varolux_use_pch maker)
    foreach(library ${ARGN})
        target_precompile_headers(${library} REUSE_FROM ${maker})
    endforeach()
endfunction()
