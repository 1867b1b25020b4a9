-- Orders of the customer (dbuser.sqlite). Models address the columns by
-- position, so their order is part of the file format.
CREATE TABLE IF NOT EXISTS orders_h (
    id     INTEGER PRIMARY KEY,
    date   TEXT,
    status INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS orders_t (
    id       INTEGER PRIMARY KEY,
    parentid INTEGER,
    itemid   TEXT,
    descr    TEXT,
    quantity REAL,
    price    REAL,
    summa    REAL,
    isnew    INTEGER NOT NULL DEFAULT 0
);

-- The orders list sums each order's lines: with summa in the index the sums are read
-- from the index alone. A file made before summa joined it keeps its index on parentid.
CREATE INDEX IF NOT EXISTS orders_t_parentid ON orders_t(parentid, summa);
