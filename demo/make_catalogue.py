#!/usr/bin/python3
"""Writes the demo supplier's catalogue: an SQLite file with the table items.

Usage: make_catalogue.py OUTPUT [--ids-file FILE]

A tree of building and hardware goods: top folders (parentid "0"), folders that
hold only folders, an empty folder, a folder holding only an empty folder, and
a few products at the top level (parentid ''). Ids are decimal text. The file is
written next to OUTPUT and moved into place, so a server never serves half of it;
when OUTPUT already holds the same catalogue it is left as it is.
With --ids-file the product ids are written there, one a line.
"""

import argparse
import filecmp
import os
import random
import sqlite3
import sys

# (name, children): children is a list of sub-folders, or a leaf entry
# (bases, variants, price range in roubles) whose products are base + " " + variant.
TREE = [
    ("Крепёж", [
        ("Саморезы", [
            ("Саморезы по дереву", (["Саморез по дереву", "Саморез по дереву жёлтый"],
                                    ["3,5x25", "3,5x35", "3,5x45", "4,2x51", "4,2x76", "4,8x100"], (1, 6))),
            ("Саморезы по металлу", (["Саморез по металлу", "Саморез со сверлом"],
                                     ["3,5x9,5", "4,2x13", "4,2x16", "4,2x25"], (1, 4))),
            ("Кровельные саморезы", (["Саморез кровельный RAL 3005", "Саморез кровельный RAL 6005",
                                      "Саморез кровельный оцинкованный"], ["4,8x29", "4,8x35", "5,5x51"], (3, 9))),
        ]),
        ("Болты, гайки, шайбы", [
            ("Болты", (["Болт с шестигранной головкой", "Болт мебельный"],
                       ["М6x40", "М8x60", "М10x80", "М12x100"], (4, 40))),
            ("Гайки", (["Гайка шестигранная", "Гайка самоконтрящаяся"], ["М6", "М8", "М10", "М12"], (1, 8))),
            ("Шайбы", (["Шайба плоская", "Шайба гроверная", "Шайба увеличенная"], ["М6", "М8", "М10"], (1, 4))),
        ]),
        ("Дюбели и анкеры", (["Дюбель распорный", "Дюбель-гвоздь", "Анкерный болт"],
                             ["6x30", "8x40", "10x60", "12x100"], (2, 60))),
        ("Гвозди", (["Гвоздь строительный", "Гвоздь финишный", "Гвоздь толевый"],
                    ["2x40", "3x70", "4x100", "5x150"], (90, 250))),
    ]),
    ("Инструмент", [
        ("Ручной инструмент", [
            ("Молотки", (["Молоток слесарный", "Молоток-гвоздодёр", "Киянка резиновая"],
                         ["300 г", "500 г", "800 г"], (250, 1200))),
            ("Отвёртки", (["Отвёртка крестовая", "Отвёртка шлицевая", "Отвёртка диэлектрическая"],
                          ["PH1", "PH2", "SL5", "SL6"], (80, 450))),
            ("Ключи", (["Ключ гаечный рожковый", "Ключ накидной", "Ключ комбинированный"],
                       ["8x10", "13x17", "17x19", "22x24"], (120, 700))),
        ]),
        ("Измерительный инструмент", (["Рулетка измерительная", "Уровень строительный", "Угольник столярный"],
                                      ["3 м", "5 м", "60 см", "100 см"], (150, 1500))),
        ("Оснастка", [
            ("Свёрла", (["Сверло по металлу", "Сверло по дереву"], ["3 мм", "6 мм", "8 мм", "10 мм"], (40, 300))),
            ("Буры", (["Бур по бетону SDS-plus"], ["6x110", "8x160", "10x210", "12x260"], (120, 600))),
            ("Диски отрезные", (["Диск отрезной по металлу", "Диск алмазный"], ["125 мм", "180 мм", "230 мм"],
                                (60, 2500))),
        ]),
    ]),
    ("Лакокрасочные материалы", [
        ("Краски", (["Краска фасадная белая", "Краска интерьерная моющаяся", "Краска для пола"],
                    ["0,9 л", "2,7 л", "9 л"], (350, 4500))),
        ("Эмали", (["Эмаль ПФ-115 белая", "Эмаль ПФ-115 красная", "Эмаль ПФ-115 зелёная", "Эмаль ПФ-115 чёрная"],
                   ["0,8 кг", "1,9 кг"], (200, 650))),
        ("Грунтовки", (["Грунтовка глубокого проникновения", "Грунт-эмаль по ржавчине"], ["1 л", "5 л", "10 л"],
                       (150, 1800))),
        ("Малярный инструмент", (["Кисть плоская", "Валик малярный", "Шпатель стальной", "Лента малярная"],
                                 ["малый", "средний", "большой"], (40, 400))),
    ]),
    ("Сухие смеси", [
        ("Цемент", (["Цемент М500", "Цемент М400"], ["25 кг", "50 кг"], (300, 700))),
        ("Штукатурки", (["Штукатурка гипсовая", "Штукатурка цементная"], ["5 кг", "25 кг", "30 кг"], (150, 600))),
        ("Шпатлёвки", (["Шпатлёвка финишная", "Шпатлёвка стартовая"], ["5 кг", "20 кг"], (200, 900))),
        ("Плиточный клей", (["Клей плиточный", "Клей для керамогранита"], ["5 кг", "25 кг"], (150, 700))),
    ]),
    ("Электрика", [
        ("Кабель", (["Кабель медный ВВГнг", "Провод ПВС"], ["2x1,5", "3x1,5", "3x2,5"], (30, 150))),
        ("Розетки и выключатели", (["Розетка двойная", "Розетка с заземлением", "Выключатель одноклавишный",
                                    "Выключатель двухклавишный"], ["белый", "бежевый"], (90, 400))),
        ("Лампы", (["Лампа светодиодная E27", "Лампа светодиодная E14"], ["7 Вт", "10 Вт", "15 Вт"], (60, 250))),
    ]),
    ("Сантехника", [
        ("Краны", (["Кран шаровой", "Кран шаровой с американкой"], ["1/2\"", "3/4\"", "1\""], (250, 1400))),
        ("Смесители", (["Смеситель для кухни", "Смеситель для ванны", "Смеситель для раковины"],
                       ["однорычажный", "двухвентильный"], (1200, 6500))),
        ("Трубы и фитинги", (["Труба полипропиленовая", "Муфта полипропиленовая", "Уголок полипропиленовый 90°"],
                             ["20 мм", "25 мм", "32 мм"], (15, 180))),
    ]),
    ("Садовый инвентарь", [
        ("Лопаты", (["Лопата штыковая", "Лопата совковая", "Лопата снеговая"],
                    ["с черенком", "без черенка"], (300, 1400))),
        ("Вёдра и лейки", (["Ведро оцинкованное", "Лейка садовая"], ["10 л", "12 л"], (250, 800))),
    ]),
    ("Спецодежда", [
        ("Перчатки", (["Перчатки х/б с ПВХ", "Перчатки нитриловые", "Перчатки утеплённые"],
                      ["размер 9", "размер 10", "размер 11"], (25, 180))),
        ("Костюмы рабочие", (["Костюм рабочий летний", "Костюм рабочий зимний"], ["48-50", "52-54", "56-58"],
                             (1500, 5500))),
    ]),
    ("Пиломатериалы", (["Доска обрезная", "Брус строганый", "Вагонка сосна"],
                       ["20x100x3000", "40x150x6000", "50x150x6000"], (180, 1900))),
    ("Новинки", []),                      # an empty folder
    ("Распродажа", [("Архив 2023", [])]),  # a folder holding only an empty folder
]

TOP_LEVEL_PRODUCTS = [
    ("Каталог продукции, печатное издание", 0.0),
    ("Пакет фирменный", 5.0),
    ("Паллета деревянная, возвратная", 350.0),
]


def build(rng):
    """Returns the rows (id, parentid, descr, price, avail, isfolder, searchd)."""
    rows = []
    next_folder = [1]
    next_product = [1001]

    def product(parent, descr, price):
        avail = 0.0 if rng.random() < 0.15 else float(rng.randint(1, 500))
        rows.append((str(next_product[0]), parent, descr, price, avail, 0, descr.lower()))
        next_product[0] += 1

    def folder(parent, name, children):
        folder_id = str(next_folder[0])
        next_folder[0] += 1
        rows.append((folder_id, parent, name, 0.0, 0.0, 1, name.lower()))
        if isinstance(children, tuple):
            bases, variants, (low, high) = children
            for base in bases:
                for variant in variants:
                    product(folder_id, base + " " + variant, round(rng.uniform(low, high), 2))
        else:
            for name, grandchildren in children:
                folder(folder_id, name, grandchildren)

    for name, children in TREE:
        folder("0", name, children)
    for descr, price in TOP_LEVEL_PRODUCTS:
        product("", descr, price)
    return rows


def write(path, rows):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    partial = path + ".part"
    if os.path.exists(partial):
        os.remove(partial)
    db = sqlite3.connect(partial)
    # Like the supplier's file: no key, no index.
    db.execute("CREATE TABLE items (id, parentid, descr TEXT, price REAL, avail REAL, isfolder INTEGER, searchd TEXT)")
    db.executemany("INSERT INTO items VALUES (?, ?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.close()
    # The same catalogue again keeps the file as it was, date included, as a supplier's
    # unchanged file stays: the program's daily check is then answered "not modified".
    if os.path.exists(path) and filecmp.cmp(partial, path, shallow=False):
        os.remove(partial)
        return
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("--ids-file")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rows = build(random.Random(args.seed))
    write(args.output, rows)
    products = [row[0] for row in rows if row[5] == 0]
    if args.ids_file:
        with open(args.ids_file, "w", encoding="utf-8") as out:
            out.write("".join(i + "\n" for i in products))
    print("catalogue: %d folders, %d products -> %s" % (len(rows) - len(products), len(products), args.output))
    return 0


if __name__ == "__main__":
    sys.exit(main())
