"""A stand-in chat window for the desktop tests.

Usage: tk_chat_window.py TITLE LOG_FILE [chat [REFUSED [noimages]]]

Opens a 400x720 window titled TITLE holding one text box, and appends to
LOG_FILE, one line each, what it sees:
  ready <id of the toplevel's own X window, decimal>
  focus in
  click <button> <x> <y>      (client coordinates of the window)
  press <keysym> / release <keysym>
  text <hex of the box's UTF-8 content>   (whenever it changes)
With "chat", Return sends the box's content as a chat window does:
  sent <hex of the UTF-8 text>   and the box is emptied.
With a number REFUSED after "chat", the first REFUSED pastes (Ctrl+V) are
ignored without asking for the clipboard, as a window busy elsewhere does:
  refused paste
In chat mode a paste of a clipboard that offers image/png takes the picture,
writes its bytes to LOG_FILE.N.png (N counting pastes of pictures from 1) and
logs
  image <path of that file>
while a paste of text logs
  paste text
before the box takes it. With "noimages" a picture is looked at (its TARGETS)
but never fetched:
  refused image
It closes itself after a minute so that a broken test never leaves it behind.
"""
import sys
import tkinter as tk

title, log_path = sys.argv[1], sys.argv[2]
chat = len(sys.argv) > 3 and sys.argv[3] == "chat"
refused = [int(sys.argv[4]) if chat and len(sys.argv) > 4 else 0]
take_images = not (chat and len(sys.argv) > 5 and sys.argv[5] == "noimages")
pictures = [0]
log = open(log_path, "a", encoding="utf-8", buffering=1)


def write(line):
    log.write(line + "\n")


root = tk.Tk()
root.title(title)
root.geometry("400x720+60+40")
box = tk.Text(root)
box.place(x=0, y=0, width=400, height=720)


def on_click(event):
    x = event.x_root - root.winfo_rootx()
    y = event.y_root - root.winfo_rooty()
    write(f"click {event.num} {x} {y}")


root.bind_all("<ButtonPress>", on_click)
root.bind_all("<KeyPress>", lambda e: write(f"press {e.keysym}"))
root.bind_all("<KeyRelease>", lambda e: write(f"release {e.keysym}"))
root.bind("<FocusIn>", lambda e: write("focus in") if e.widget is root else None)



def send(event):
    write("sent " + box.get("1.0", "end-1c").encode("utf-8").hex())
    box.delete("1.0", "end")
    return "break"


def offered():
    try:
        return root.clipboard_get(type="TARGETS").split()
    except tk.TclError:  # nobody owns the clipboard
        return []


def paste(event):
    if refused[0] > 0:
        refused[0] -= 1
        write("refused paste")
        return "break"
    if "image/png" not in offered():
        write("paste text")
        return None  # the box pastes the text itself
    if not take_images:
        write("refused image")
        return "break"
    # Tk hands binary data over as a list of byte values.
    data = root.clipboard_get(type="image/png")
    pictures[0] += 1
    path = f"{log_path}.{pictures[0]}.png"
    with open(path, "wb") as f:
        f.write(bytes(int(b, 16) for b in data.split()))
    write("image " + path)
    return "break"


if chat:
    box.bind("<KeyPress-Return>", lambda e: (write("press Return"), send(e))[1])
    box.bind("<<Paste>>", paste)

last_text = [None]


def watch_text():
    content = box.get("1.0", "end-1c")
    if content != last_text[0]:
        last_text[0] = content
        write("text " + content.encode("utf-8").hex())
    root.after(20, watch_text)


root.after(60000, root.destroy)
root.wait_visibility(root)
write(f"ready {root.winfo_id()}")
watch_text()
root.mainloop()
