import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "."

// Wiring of the probe's connector and how to use the three tabs.
Window {
    id: helpWindow
    objectName: "helpWindow"
    title: "Справка"
    width: 620
    height: 400
    minimumWidth: 620
    color: Theme.bg
    visible: false

    ScrollView {
        id: scroll
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        Column {
            width: scroll.availableWidth
            spacing: 10
            topPadding: 10
            bottomPadding: 10

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 0
                Repeater {
                    model: [{ "title": "JTAG", "picture": "help/jtag.png" },
                            { "title": "SWD", "picture": "help/swd.png" },
                            { "title": "UART", "picture": "help/uart.png" }]
                    delegate: Column {
                        width: 200
                        spacing: 4
                        Text {
                            width: parent.width
                            text: modelData.title
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.text
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Image {
                            objectName: "helpPicture_" + modelData.title
                            width: 200
                            height: 180
                            source: modelData.picture
                            fillMode: Image.PreserveAspectFit
                            smooth: true
                            mipmap: true
                        }
                    }
                }
            }

            Text {
                objectName: "helpText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 600
                wrapMode: Text.WordWrap
                textFormat: Text.RichText
                font.pixelSize: 16
                color: Theme.text
                linkColor: Theme.accent
                text: "<p align='center'><i>Рисунок 1 - Назначение выводов в различных режимах работы</i></p>"
                    + "<p>Для работы программатора на вывод 1 (Vref) разъёма должно быть подано напряжение "
                    + "питания микроконтроллера от 2,7 до 5,5 В.</p>"
                    + "<h3>Программирование и чтение памяти микроконтроллера</h3>"
                    + "<p>Для программирования на первой вкладке выберите корпус микроконтроллера и сам "
                    + "микроконтроллер в списке. Если загрузчик принимает параметры, введите их в поле "
                    + "параметров (необязательно): подсказка, появляющаяся при наведении указателя на поле, "
                    + "перечисляет допустимые значения. Затем выберите файл прошивки в формате HEX или ELF "
                    + "и нажмите кнопку записи. Кнопка сверки сравнивает содержимое памяти с выбранным файлом.</p>"
                    + "<p>Чтобы стереть всю память, нажмите кнопку с ластиком и удерживайте её, пока шкала на "
                    + "кнопке не заполнится.</p>"
                    + "<p>Для чтения памяти в файл задайте стартовый адрес и размер в байтах в группе «Чтение» "
                    + "и нажмите кнопку чтения, затем выберите имя файла. Записывать можно как во Flash-память, "
                    + "так и в ОЗУ микроконтроллера.</p>"
                    + "<p>Если микроконтроллер поддерживает UART-загрузчик, включите переключатель "
                    + "«UART-загрузчик» и задайте скорость. Подключение: вывод 17 программатора соединяется с "
                    + "UART_TX микроконтроллера, вывод 19 — с UART_RX, вывод 15 — с RESET, вывод 1 — с VCC, "
                    + "земля (GND) общая. Без провода RESET микроконтроллер нужно сбросить вручную.</p>"
                    + "<h3>Монитор SWO (трассировочный порт)</h3>"
                    + "<p>На второй вкладке задайте частоту SWO (до 1 000 000 бод) и тактовую частоту CPU "
                    + "микроконтроллера, затем нажмите «Старт». Принятый текст появляется в окне; кнопка "
                    + "«Сохранить» записывает его в текстовый файл.</p>"
                    + "<h3>Специальные возможности</h3>"
                    + "<p>На третьей вкладке после нажатия кнопки «Подключить» доступны чтение и запись "
                    + "регистров ядра и памяти микроконтроллера. Значения памяти показываются в "
                    + "шестнадцатеричном, десятичном и двоичном виде. Кнопка сброса удерживает вывод RESET "
                    + "в низком уровне примерно 100 мс.</p>"
                    + "<p>Для диагностики запустите программу с ключом -d: рядом с ней появится файл "
                    + "logFile.txt с подробным журналом работы.</p>"
                    + "<h3>Обновление ПО программатора</h3>"
                    + "<p>Поле версии программатора в верхней части окна служит и кнопкой обновления. "
                    + "Бета-версия ПО реализует протокол Vexlo версии 2 поверх USB bulk-передач, стабильная "
                    + "версия 1.0.3 — протокол Vexlo версии 1 поверх HID. Во время обновления горит синий "
                    + "светодиод программатора, ход обновления показывает шкала на первой вкладке, а строка "
                    + "состояния завершается сообщением «Обновление ПО программатора завершено успешно». "
                    + "С бета-версии возможен возврат к стабильной версии.</p>"
            }
        }
    }
}
