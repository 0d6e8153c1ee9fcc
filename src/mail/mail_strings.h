// Numbers of the mail texts in res/strings/mail.txt (152 lives with the settings).
#pragma once

namespace cv {

enum : int {
  IDS_MAIL_DEFAULT_SUBJECT = 152,     // "messaggio di Clipdesk"
  IDS_MAIL_NO_RECIPIENT = 244,        // "... un indirizzo e-mail valido nel campo A:"
  IDS_MAIL_NO_SENDER = 245,           // "... il proprio indirizzo e-mail nel campo Da:"
  IDS_MAIL_ENTRY_CAPTION = 642,       // "Impostazione email automatica"
  IDS_MAIL_CLOSE = 643,               // "Chiudi"
  IDS_MAIL_NO_FILTER = 644,           // "E' necessario specificare il filtro!"
  IDS_MAIL_COLUMN_FILTER = 647,       // "Filtro"
  IDS_MAIL_COLUMN_EMAIL = 648,        // "e-mail"
  IDS_MAIL_COLUMN_SUBJECT = 649,      // "oggetto"
  IDS_MAIL_SEND_FAILED = 708,         // "ERRORE: durante l'invio della posta elettronica ..."
  IDS_MAIL_TEMPLATE_TITLE = 769,      // "Seleziona il file..."
  IDS_MAIL_TEMPLATE_FILTER = 770,     // the file types of the template choice
  IDS_MAIL_TEMPLATE_EXTENSION = 771,  // "*.html"
  IDS_MAIL_SEND = 772,                // "Invia"
  IDS_MAIL_SMTP_ERROR = 10101,        // "... Errore:%x\nDescrizione: %s"
  IDS_MAIL_REVIEW_FAILED = 10102,     // "Errore durante l'invio di " + the title
  IDS_MAIL_LINE_BREAK = 10103,        // a header text holds a line break
  IDS_MAIL_INSECURE_LOGIN = 10104,    // AUTH LOGIN / PLAIN without TLS
  IDS_MAIL_NO_VALID_RECIPIENT = 10105,
  IDS_MAIL_ATTACHMENT_UNREADABLE = 10106,  // "%s": the attachment's name
  IDS_MAIL_CLIENT_MISSING = 10107,
  IDS_MAIL_CLIENT_REFUSED = 10108,    // "%d": the exit status
  IDS_MAIL_BAD_RECIPIENT = 10109,     // "%s": the recipient
  IDS_MAIL_HANDED_TO_CLIENT = 10110,
  IDS_MAIL_NO_SERVER = 10111,
  IDS_MAIL_NO_SMTP_SENDER = 10112,
  IDS_MAIL_SENT = 10113,
  IDS_MAIL_CLIENT_STARTING = 10114,   // handed over, the mail program still opening
  IDS_MAIL_RECIPIENT_REFUSED = 10115, // "%s": the address, "%s": the server's reply
  IDS_MAIL_SENDER_REFUSED = 10116,    // "%s": the address, "%s": the server's reply
  IDS_MAIL_LOGIN_REFUSED = 10117,     // "%s": the user, "%s": the server's reply
  IDS_MAIL_MESSAGE_REFUSED = 10118,   // "%s": the server's reply
  IDS_PUBLISH_SERVER_DISK_FULL = 10119,  // "%s": the publishing service's address
};

}  // namespace cv
