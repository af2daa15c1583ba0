-- What the sign-in (ILogin), notice-board (IORVUInfo) and update (IUpdateSrv) services keep.
-- Run on every start, after schema.sql and seed.sql: every statement is idempotent.

-- Programs known to the operator's services, by software identifier.
CREATE TABLE IF NOT EXISTS software (
    software_id TEXT PRIMARY KEY,      -- '{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}'
    name TEXT NOT NULL,
    latest_version TEXT NOT NULL,      -- CheckVersionNew: an older version is outdated (code 2)
    download_link TEXT NOT NULL,       -- GetDownloadLinkNew; a bare path is on the sandbox itself
    notices_refusal TEXT               -- GetNotices answers false with this text when set
);

-- Versions with a verdict of their own, before the comparison with latest_version.
CREATE TABLE IF NOT EXISTS software_versions (
    software_id TEXT NOT NULL REFERENCES software,
    version TEXT NOT NULL,
    err_code INTEGER NOT NULL CHECK (err_code IN (0, 1, 2)), -- 0 accepted, 1 refused, 2 outdated
    err_msg TEXT NOT NULL DEFAULT '',  -- code 1: the text the user sees
    PRIMARY KEY (software_id, version)
);

-- The notice board: active notices in the order of id_notice, each one line or paragraph
-- (a text may hold LF itself).
CREATE TABLE IF NOT EXISTS notices (
    id_notice INTEGER PRIMARY KEY,
    software_id TEXT REFERENCES software, -- NULL: shown to every program
    text TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1
);

-- Users who sign in by password. Only the digest the client sends is kept (MD5 over the
-- first half of the password's UTF-16LE bytes after the Windows-1251 round trip), never
-- the password itself.
CREATE TABLE IF NOT EXISTS signin_users (
    login TEXT PRIMARY KEY COLLATE NOCASE,
    password_digest TEXT NOT NULL,     -- 32 upper-case hexadecimal digits
    id_trader INTEGER NOT NULL UNIQUE REFERENCES traders,
    id_role INTEGER NOT NULL DEFAULT 1
);

INSERT OR IGNORE INTO software (software_id, name, latest_version, download_link) VALUES
    ('{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}', 'Заявки на торги по секции металлопродукция', '1.0.0.0',
     '/download/VaskrelSetup.exe');

INSERT OR IGNORE INTO software_versions (software_id, version, err_code, err_msg) VALUES
    ('{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}', '0.5.0.0', 1,
     'Версия 0.5.0.0 программы больше не поддерживается. Установите новую версию с сайта ОРВУ.');

INSERT OR IGNORE INTO notices (id_notice, software_id, text) VALUES
    (1, NULL, 'Уважаемые участники торгов! 28 декабря с 18:00 до 20:00 проводятся регламентные работы, подача заявок в это время невозможна.'),
    (2, NULL, 'С 1 января вступает в силу новая редакция правил биржевой торговли металлопродукцией.');

-- demo / demo123 (trader 2001 of firm 1001); petrova / Пароль2026 (trader 2002 of firm 1002).
INSERT OR IGNORE INTO signin_users (login, password_digest, id_trader, id_role) VALUES
    ('demo', '88459AD2288A18E7C40DDEF4423F87BF', 2001, 1),
    ('petrova', 'E00559085F2122ED9F39C9B2EDB5E399', 2002, 1);

-- Certificates with which traders sign in by electronic signature: the signer's certificate
-- as the signature carries it, found by the SHA-1 of its DER bytes.
CREATE TABLE IF NOT EXISTS signin_certificates (
    sha1 TEXT PRIMARY KEY,             -- 40 upper-case hexadecimal digits
    id_trader INTEGER NOT NULL REFERENCES traders,
    id_role INTEGER NOT NULL DEFAULT 1,
    certificate BLOB NOT NULL,         -- DER
    note TEXT NOT NULL DEFAULT ''      -- whose it is, for people reading the table
);

-- Temporary keys handed out by GetTempKey: each signs in once, within ten minutes.
CREATE TABLE IF NOT EXISTS signin_temp_keys (
    temp_key TEXT PRIMARY KEY,
    issued_at TEXT NOT NULL            -- UTC, ISO 8601
);
