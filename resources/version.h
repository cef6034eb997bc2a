/* Version numbers and names of tlv_send, shared by the resource script and the program's own text. */
#ifndef TLV_SEND_VERSION_H
#define TLV_SEND_VERSION_H

/* Plain #defines only: windres preprocesses this file too and understands nothing else. */
#define TLV_SEND_MAKER            "Talvane Project"
#define TLV_SEND_PRODUCT          "Talvane"
#define TLV_SEND_DESCRIPTION      "Talvane sender"
#define TLV_SEND_FILENAME         "tlv_send.exe"

/* The second line of the about box, under the description. */
#define TLV_SEND_ABOUT_NOTICE     "Made by the " TLV_SEND_MAKER "."

/* Bump the numeric and the text form together. */
#define TLV_SEND_VERSION_NUMBERS  1,0,0,0
#define TLV_SEND_VERSION_TEXT     "1.0.0.0"

#endif
