-- The locator service's data, added to databases of any age at every start.

-- Connections that the locator offers to a client program, by its software identifier and
-- the menu it asks for ('' when it names none), in menu order. In paths the fields are
-- separated by TAB; {base} stands for the sandbox's address as the client reached it
-- ("http://127.0.0.1:PORT", "https://…" when it speaks TLS), {port} for its port.
CREATE TABLE IF NOT EXISTS locator_connections (
    software_id TEXT NOT NULL,
    menu_id     TEXT NOT NULL,
    position    INTEGER NOT NULL,
    caption     TEXT NOT NULL,
    paths       TEXT NOT NULL,
    PRIMARY KEY (software_id, menu_id, position)
);

-- Menus that the locator refuses, with the text it gives.
CREATE TABLE IF NOT EXISTS locator_refusals (
    software_id TEXT NOT NULL,
    menu_id     TEXT NOT NULL,
    msg         TEXT NOT NULL,
    PRIMARY KEY (software_id, menu_id)
);

-- Answers the sandbox gives instead of serving a path (tests and demos of the error paths).
-- path is the request path, or the path, "#" and the operation or data provider of the call
-- ("/soap/ILOADER_OFFERTS#Zajav", "/soap#DataSetProviderSesTobe"), which comes first.
-- status is the HTTP status to answer, or: 0 closes the connection without an answer, -1
-- journals the call and then closes the connection without an answer, -2 journals the call and
-- never answers, -3 journals the call and answers a SOAP fault; -4 to -7 carry the call out and
-- spoil the answer: -4 not well-formed XML, -5 its data packet cut to half, -6 its data packet's
-- field descriptions inverted, -7 every part of another type.
-- remaining counts the answers left (the rule goes when it reaches 0), NULL for ever.
CREATE TABLE IF NOT EXISTS http_faults (
    path      TEXT PRIMARY KEY,
    status    INTEGER NOT NULL,
    remaining INTEGER
);

-- The client's own menu: one connection, every service on the sandbox itself.
INSERT OR IGNORE INTO locator_connections VALUES
    ('{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}', '', 0, 'ОРВУ: торги по секции металлопродукции',
     '{base}' || char(9) || '{base}' || char(9) || '{base}' || char(9) || '{base}');

-- A menu of three connections (MenuID "SEVERAL"): the same sandbox under three addresses.
INSERT OR IGNORE INTO locator_connections VALUES
    ('{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}', 'SEVERAL', 0, 'Основной сервер',
     '{base}' || char(9) || '{base}' || char(9) || '{base}' || char(9) || '{base}'),
    ('{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}', 'SEVERAL', 1, 'Резервный сервер',
     'http://localhost:{port}' || char(9) || 'http://localhost:{port}' || char(9) ||
     'http://localhost:{port}' || char(9) || 'http://localhost:{port}'),
    ('{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}', 'SEVERAL', 2, 'Учебный сервер',
     'http://127.0.0.1:{port}' || char(9) || 'http://127.0.0.1:{port}' || char(9) ||
     'http://127.0.0.1:{port}' || char(9) || 'http://127.0.0.1:{port}');

-- A menu that is closed for the time being (MenuID "CLOSED").
INSERT OR IGNORE INTO locator_refusals VALUES
    ('{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}', 'CLOSED',
     'Подключение к серверам ОРВУ временно недоступно: идут регламентные работы. Повторите попытку позже.');
